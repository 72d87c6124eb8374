#include "record_log.h"

#include <cstring>

#include "hex.h"
#include "socket_address.h"

namespace kestrixd {
namespace {

// Long runs pass much data: the oldest payloads go once the log holds this much.
constexpr std::size_t kLogBytes = 256u << 20;

RecordLog::Json Failure(const std::string& error) { return {{"ok", false}, {"error", error}}; }

// The connect answers' members the tests read: id, flags, process and remote address.
RecordLog::Json AnswerJson(const RecordLog::Record& record) {
  std::uint32_t flags, processId;
  const std::uint8_t* remote;
  TcpConnInfo tcp;
  UdpConnRequest udp;
  if (record.header.code == kTcpConnectRequest) {
    std::memcpy(&tcp, record.payload.data(), sizeof tcp);
    flags = tcp.filteringFlags, processId = tcp.processId, remote = tcp.remoteAddress;
  } else {
    std::memcpy(&udp, record.payload.data(), sizeof udp);
    flags = udp.filteringFlags, processId = udp.processId, remote = udp.remoteAddress;
  }
  std::uint64_t id = record.header.endpointId;
  return {{"ok", true},
          {"id", id},
          {"answer", ToHex(record.payload)},
          {"remote", FormatSocketAddress(remote)},
          {"pid", processId},
          {"flags", flags}};
}

}  // namespace

void RecordLog::Add(Record record) {
  loggedBytes_ += record.payload.size();
  records_.push_back(std::move(record));
  Trim();
  const Record& logged = records_.back();
  if (logged.fault.empty() && !logged.refused) Answer(logged);
  AnswerRecordWaits(records_.size() - 1);
}

void RecordLog::Trim() {
  while (loggedBytes_ > kLogBytes && trimmed_ + 1 < records_.size()) {
    Record& oldest = records_[trimmed_++];
    loggedBytes_ -= oldest.payload.size();
    Bytes().swap(oldest.payload);
    oldest.trimmed = true;
  }
}

RecordLog::AnswerWaits* RecordLog::AnswerWaitsFor(std::int32_t code) {
  if (code == kTcpConnectRequest) return &tcpAnswers_;
  if (code == kUdpConnectRequest) return &udpAnswers_;
  return nullptr;
}

void RecordLog::Answer(const Record& record) {
  AnswerWaits* waits = AnswerWaitsFor(record.header.code);
  if (!waits) return;
  std::uint64_t id = record.header.endpointId;  // a copy: a packed field is no place for a reference
  auto found = waits->find(id);
  if (found == waits->end()) return;
  AnswerWait wait = std::move(found->second);
  waits->erase(found);
  loop_.Cancel(wait.timer);
  wait.respond(AnswerJson(record));
}

bool RecordLog::Matches(const RecordWait& wait, std::size_t index) const {
  const RecordHeader& header = records_[index].header;
  return index >= wait.from && header.code == wait.code && (!wait.id || header.endpointId == *wait.id);
}

void RecordLog::AnswerRecordWaits(std::size_t index) {
  for (auto it = recordWaits_.begin(); it != recordWaits_.end();) {
    if (!Matches(*it, index)) {
      ++it;
      continue;
    }
    loop_.Cancel(it->timer);
    Respond respond = std::move(it->respond);
    it = recordWaits_.erase(it);
    respond(Found(index));
  }
}

void RecordLog::AddControl(std::uint32_t code, Bytes input, std::string fault) {
  controls_.push_back({code, std::move(input), std::move(fault)});
}

RecordLog::Json RecordLog::RecordJson(std::size_t index) const {
  const Record& record = records_[index];
  // Copies: a packed field is no place for a reference.
  std::int32_t code = record.header.code;
  std::uint64_t id = record.header.endpointId;
  Json json = {{"code", code}, {"id", id}, {"hex", ToHex(record.payload)}, {"valid", record.fault.empty()}};
  if (!record.fault.empty()) json["error"] = record.fault;
  if (record.refused) json["refused"] = true;
  if (record.trimmed) json["trimmed"] = true;
  return json;
}

// The reply to a wait for a record.
RecordLog::Json RecordLog::Found(std::size_t index) const {
  Json reply = RecordJson(index);
  reply["ok"] = true;
  reply["index"] = index;
  return reply;
}

RecordLog::Json RecordLog::Records(bool clear) {
  Json list = Json::array();
  for (std::size_t i = 0; i < records_.size(); ++i) list.push_back(RecordJson(i));
  if (clear) {
    records_.clear();
    loggedBytes_ = trimmed_ = 0;
    for (auto& wait : recordWaits_) wait.from = 0;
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
  RecordWait wait{nextWait_++, code, id, from, std::move(respond), 0};
  for (std::size_t i = from; i < records_.size(); ++i)
    if (Matches(wait, i)) return wait.respond(Found(i));
  std::uint64_t serial = wait.serial;
  wait.timer = loop_.After(timeout, [this, serial] {
    for (auto it = recordWaits_.begin(); it != recordWaits_.end(); ++it) {
      if (it->serial != serial) continue;
      Respond respond = std::move(it->respond);
      recordWaits_.erase(it);
      return respond(Failure("no such record came in time"));
    }
  });
  recordWaits_.push_back(std::move(wait));
}

void RecordLog::WaitAnswer(std::int32_t code, std::uint64_t id, std::chrono::milliseconds timeout, Respond respond) {
  AnswerWaits* waits = AnswerWaitsFor(code);
  EventLoop::TimerId timer = loop_.After(timeout, [waits, id] {
    auto found = waits->find(id);
    if (found == waits->end()) return;
    Respond respond = std::move(found->second.respond);
    waits->erase(found);
    respond(Failure("no answer came in time"));
  });
  (*waits)[id] = {std::move(respond), timer};
}

void RecordLog::DropAnswerWaits(const std::string& error) {
  for (AnswerWaits* waits : {&tcpAnswers_, &udpAnswers_}) {
    for (auto& [id, wait] : *waits) {
      loop_.Cancel(wait.timer);
      wait.respond(Failure(error));
    }
    waits->clear();
  }
}

}  // namespace kestrixd
