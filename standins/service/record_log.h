// An append-only log of JSON entries that the control socket reads and waits on: the HTTP hits
// and the frames received on /acc. Every entry gets an "index" that counts from 0 over the
// stand-in's life; clearing drops the entries held, not the count, so a test can wait for
// "the next entry from index N" across clears.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

namespace backend {

class RecordLog {
 public:
  using Match = std::function<bool(const nlohmann::json& entry)>;
  // Called once: with the entry, or with null when the time ran out.
  using Found = std::function<void(const nlohmann::json* entry)>;

  explicit RecordLog(boost::asio::io_context& context) : context_(context) {}
  RecordLog(const RecordLog&) = delete;
  RecordLog& operator=(const RecordLog&) = delete;

  void Append(nlohmann::json entry);
  // The entries held, oldest first; with `clear`, they are dropped afterwards.
  nlohmann::json Entries(bool clear);
  std::size_t Count() const { return next_; }
  // The first entry at or after index `from` that matches, now or when it comes.
  void Wait(std::size_t from, Match match, std::chrono::milliseconds timeout, Found found);

 private:
  struct Waiter {
    std::size_t from;
    Match match;
    Found found;
    std::unique_ptr<boost::asio::steady_timer> timer;
  };

  boost::asio::io_context& context_;
  nlohmann::json entries_ = nlohmann::json::array();
  std::size_t next_ = 0;
  std::list<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace backend
