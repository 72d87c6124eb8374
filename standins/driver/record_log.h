// What the client wrote to the device: every record with the fault the check found in it, every
// I/O control, and the control requests that wait for a record to come.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "control/WaitableLog.h"
#include "control_server.h"
#include "driver_records.h"
#include "event_loop.h"

namespace kestrixd {

class RecordLog {
 public:
  using Json = nlohmann::json;
  using Respond = ControlServer::Respond;

  struct Record {
    RecordHeader header;
    Bytes payload;
    std::string fault;  // empty when the record passed the check
    bool refused;       // the write failed: the driver did not take it
    bool trimmed = false;  // its payload was let go to bound the log's memory
  };

  explicit RecordLog(EventLoop& loop) : records_(loop) {}
  RecordLog(const RecordLog&) = delete;
  RecordLog& operator=(const RecordLog&) = delete;

  // Logs a record and answers every wait it satisfies.
  void Add(Record record);
  void AddControl(std::uint32_t code, Bytes input, std::string fault);

  // The logs as the control interface shows them; `clear` empties the log after the listing.
  Json Records(bool clear);
  Json Controls(bool clear);

  // Replies once: with the first record from index `from` on that has the code (and the id,
  // when given), as soon as it is logged, or with a failure after `timeout`. Indexes count over
  // the stand-in's life: a clear keeps them.
  void WaitRecord(std::int32_t code, std::optional<std::uint64_t> id, std::size_t from,
                  std::chrono::milliseconds timeout, Respond respond);
  // Replies once: with the client's answer (record 19 or 20, by `code`) to the connect request
  // of `id`, or with a failure after `timeout`.
  void WaitAnswer(std::int32_t code, std::uint64_t id, std::chrono::milliseconds timeout, Respond respond);
  // The client has gone: the answer waits fail at once.
  void DropAnswerWaits(const std::string& error);

 private:
  struct Control {
    std::uint32_t code;
    Bytes input;
    std::string fault;
  };
  struct AnswerWait {
    Respond respond;
    control::WaitableLog<Record>::WaitId wait;
  };

  void Trim();
  Json RecordJson(const Record& record) const;

  control::WaitableLog<Record> records_;
  std::size_t loggedBytes_ = 0;
  std::size_t trimmed_ = 0;  // records before this index have no payload any more
  std::vector<Control> controls_;
  // The connect answers waited for, by the key their wait finds them under.
  std::map<std::uint64_t, AnswerWait> answerWaits_;
  std::uint64_t nextAnswerWait_ = 1;
};

}  // namespace kestrixd
