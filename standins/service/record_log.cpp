#include "record_log.h"

namespace backend {

void RecordLog::Append(nlohmann::json entry) {
  const std::size_t index = next_++;
  entry["index"] = index;
  entries_.push_back(entry);
  for (auto it = waiters_.begin(); it != waiters_.end();) {
    auto waiter = *it;
    if (index >= waiter->from && waiter->match(entry)) {
      it = waiters_.erase(it);
      waiter->timer->cancel();
      waiter->found(&entry);
    } else {
      ++it;
    }
  }
}

nlohmann::json RecordLog::Entries(bool clear) {
  nlohmann::json held = entries_;
  if (clear) entries_ = nlohmann::json::array();
  return held;
}

void RecordLog::Wait(std::size_t from, Match match, std::chrono::milliseconds timeout, Found found) {
  for (const auto& entry : entries_) {
    if (entry["index"].get<std::size_t>() >= from && match(entry)) {
      found(&entry);
      return;
    }
  }
  auto waiter = std::make_shared<Waiter>(
      Waiter{from, std::move(match), std::move(found), std::make_unique<boost::asio::steady_timer>(context_)});
  waiters_.push_back(waiter);
  waiter->timer->expires_after(timeout);
  waiter->timer->async_wait([this, waiter](const boost::system::error_code& error) {
    if (error) return;  // cancelled: the entry came
    waiters_.remove(waiter);
    waiter->found(nullptr);
  });
}

}  // namespace backend
