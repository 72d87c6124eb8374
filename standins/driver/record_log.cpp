/*
 * Keeps the client's records in a waitable log and its I/O controls in a plain list, and answers
 * listings and waits over them as JSON. Add appends a record and then trims the oldest payloads
 * while their total exceeds kLogBytes, keeping each header and marking the record trimmed.
 * WaitRecord and WaitAnswer register a predicate with the log and reply once from its callback.
 * Answer waits are also kept by key, so that DropAnswerWaits can end and refuse all of them when
 * the client goes.
 */
#include "record_log.h"

#include <algorithm>
#include <cstring>

#include "control/Replies.h"
#include "hex.h"
#include "socket_address.h"

namespace kestrixd {
namespace {

// Long runs pass much data: the oldest payloads go once the log holds this much.
constexpr std::size_t kLogBytes = 256u << 20;

using control::Ok;
using control::Refused;

// The connect answers' members the tests read: id, flags, process and remote address.
RecordLog::Json AnswerJson(const RecordLog::Record& record) {
  std::uint32_t flags, processId;
  const std::uint8_t* remote;
  TcpConnInfo tcp;
  UdpConnRequest udp;
  // memcpy reads a whole struct from the payload. WaitAnswer passes only records with no fault,
  // and the check fixes the length of both connect codes.
  if (record.header.code == kTcpConnectRequest) {
    std::memcpy(&tcp, record.payload.data(), sizeof tcp);
    flags = tcp.filteringFlags, processId = tcp.processId, remote = tcp.remoteAddress;
  } else {
    std::memcpy(&udp, record.payload.data(), sizeof udp);
    flags = udp.filteringFlags, processId = udp.processId, remote = udp.remoteAddress;
  }
  std::uint64_t id = record.header.endpointId;
  return Ok({{"id", id},
             {"answer", ToHex(record.payload)},
             {"remote", FormatSocketAddress(remote)},
             {"pid", processId},
             {"flags", flags}});
}

}  // namespace

void RecordLog::Add(Record record) {
  loggedBytes_ += record.payload.size();
  records_.Append(std::move(record));
  Trim();
}

void RecordLog::Trim() {
  // Records a clear dropped lie before FirstHeld, so trimming resumes there and not at a stale
  // index.
  trimmed_ = std::max(trimmed_, records_.FirstHeld());
  // The newest record is never trimmed, so a lone record above the bound keeps its payload. With
  // one record held, trimmed_ + 1 equals Count and the loop stops.
  while (loggedBytes_ > kLogBytes && trimmed_ + 1 < records_.Count()) {
    Record& oldest = records_.At(trimmed_++);
    loggedBytes_ -= oldest.payload.size();
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    Bytes().swap(oldest.payload);
    oldest.trimmed = true;
  }
}

void RecordLog::AddControl(std::uint32_t code, Bytes input, std::string fault) {
  controls_.push_back({code, std::move(input), std::move(fault)});
}

RecordLog::Json RecordLog::RecordJson(const Record& record) const {
  // Copies: a packed field is no place for a reference.
  std::int32_t code = record.header.code;
  std::uint64_t id = record.header.endpointId;
  Json json = {{"code", code}, {"id", id}, {"hex", ToHex(record.payload)}, {"valid", record.fault.empty()}};
  if (!record.fault.empty()) json["error"] = record.fault;
  if (record.refused) json["refused"] = true;
  if (record.trimmed) json["trimmed"] = true;
  return json;
}

RecordLog::Json RecordLog::Records(bool clear) {
  Json list = Json::array();
  // Lists only the held records. Trimmed ones show empty hex and trimmed set to true.
  for (std::size_t i = records_.FirstHeld(); i < records_.Count(); ++i) list.push_back(RecordJson(records_.At(i)));
  if (clear) {
    records_.Clear();
    // The byte count restarts along with the emptied log, so trimming measures only new payloads.
    loggedBytes_ = 0;
  }
  return list;
}

RecordLog::Json RecordLog::Controls(bool clear) {
  Json list = Json::array();
  for (auto& control : controls_) {
    Json entry = {{"code", control.code}, {"hex", ToHex(control.input)}, {"valid", control.fault.empty()}};
    if (!control.fault.empty()) entry["error"] = control.fault;
    list.push_back(entry);
  }
  if (clear) controls_.clear();
  return list;
}

void RecordLog::WaitRecord(std::int32_t code, std::optional<std::uint64_t> id, std::size_t from,
                           std::chrono::milliseconds timeout, Respond respond) {
  records_.Await(
      from,
      [code, id](const Record& record) {
        // With no id given, any endpoint id matches.
        return record.header.code == code && (!id || record.header.endpointId == *id);
      },
      timeout,
      [this, respond = std::move(respond)](const Record* record, std::size_t index) {
        // A null record means the timeout passed first. index is the record's lifetime index.
        if (!record) return respond(Refused("no such record came in time"));
        Json reply = RecordJson(*record);
        reply["index"] = index;
        respond(Ok(std::move(reply)));
      });
}

void RecordLog::WaitAnswer(std::int32_t code, std::uint64_t id, std::chrono::milliseconds timeout, Respond respond) {
  // Only an answer the client writes from now on, and one the check let through.
  std::uint64_t key = nextAnswerWait_++;
  AnswerWait& answer = answerWaits_[key];
  answer.respond = std::move(respond);
  // Starting at Count() means only records logged after this call qualify.
  answer.wait = records_.Await(
      records_.Count(),
      [code, id](const Record& record) {
        return record.header.code == code && record.header.endpointId == id && record.fault.empty() && !record.refused;
      },
      timeout,
      [this, key](const Record* record, std::size_t) {
        auto found = answerWaits_.find(key);
        // Already refused and erased by DropAnswerWaits, so there is nothing left to answer.
        if (found == answerWaits_.end()) return;
        // respond is moved out and the entry erased before the call, since the reply may start a
        // new wait that changes answerWaits_.
        Respond respond = std::move(found->second.respond);
        answerWaits_.erase(found);
        respond(record ? AnswerJson(*record) : Refused("no answer came in time"));
      });
}

void RecordLog::DropAnswerWaits(const std::string& error) {
  // A reply runs the asker's next request, which may wait for an answer again.
  std::map<std::uint64_t, AnswerWait> dropped;
  // After the swap answerWaits_ is empty, so waits that replies add during the loop stay in it and
  // are not refused.
  dropped.swap(answerWaits_);
  for (auto& [key, answer] : dropped) {
    // The log's wait ends before the reply, so its callback cannot fire for this key again.
    records_.End(answer.wait);
    answer.respond(Refused(error));
  }
}

}  // namespace kestrixd
