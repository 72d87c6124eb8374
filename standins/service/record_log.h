// An append-only log of JSON entries that the control socket reads and waits on: the HTTP hits
// and the frames received on /acc. Every entry gets an "index" that counts from 0 over the
// stand-in's life; clearing drops the entries held, not the count, so a test can wait for
// "the next entry from index N" across clears. The io_context's thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include "control/WaitableLog.h"

namespace backend {

// The io_context's timers, for the log's waits.
class AsioWaitClock final : public control::WaitClock {
 public:
  explicit AsioWaitClock(boost::asio::io_context& context) : context_(context) {}
  TimerId After(std::chrono::milliseconds delay, std::function<void()> fire) override;
  void Cancel(TimerId timer) override;

 private:
  boost::asio::io_context& context_;
  std::map<TimerId, std::unique_ptr<boost::asio::steady_timer>> timers_;
  TimerId next_ = 1;
};

class RecordLog {
 public:
  using Match = std::function<bool(const nlohmann::json& entry)>;
  // Called once: with the entry, or with null when the time ran out.
  using Found = std::function<void(const nlohmann::json* entry)>;

  explicit RecordLog(boost::asio::io_context& context) : clock_(context), log_(clock_) {}
  RecordLog(const RecordLog&) = delete;
  RecordLog& operator=(const RecordLog&) = delete;

  void Append(nlohmann::json entry);
  // The entries held, oldest first; with `clear`, they are dropped afterwards.
  nlohmann::json Entries(bool clear);
  std::size_t Count() const { return log_.Count(); }
  // The first entry at or after index `from` that matches, now or when it comes.
  void Wait(std::size_t from, Match match, std::chrono::milliseconds timeout, Found found);

 private:
  AsioWaitClock clock_;  // outlives the log's waits
  control::WaitableLog<nlohmann::json> log_;
};

}  // namespace backend
