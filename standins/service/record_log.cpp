/*
 * Gives the waitable log timers on the io_context, each held in a map by id until it fires or is
 * cancelled; RecordLog stamps each entry with its index before appending, and reads or waits
 * through that log.
 */
#include "record_log.h"

namespace backend {

AsioWaitClock::TimerId AsioWaitClock::After(std::chrono::milliseconds delay, std::function<void()> fire) {
  const TimerId id = next_++;
  auto& timer = timers_[id] = std::make_unique<boost::asio::steady_timer>(context_);
  timer->expires_after(delay);
  timer->async_wait([this, id, fire = std::move(fire)](const boost::system::error_code& error) {
    if (error) return;  // cancelled
    // Only an expiry without error erases the timer and calls fire; Cancel erases its own entry,
    // so a cancelled wait must not touch the map.
    timers_.erase(id);
    fire();
  });
  return id;
}

void AsioWaitClock::Cancel(TimerId timer) {
  auto found = timers_.find(timer);
  if (found == timers_.end()) return;
  found->second->cancel();
  timers_.erase(found);
}

void RecordLog::Append(nlohmann::json entry) {
  // The count is read before the append, so the first entry gets index 0 and each later one the
  // next number.
  entry["index"] = log_.Count();
  log_.Append(std::move(entry));
}

nlohmann::json RecordLog::Entries(bool clear) {
  nlohmann::json held = nlohmann::json::array();
  // Only indexes from FirstHeld on are still stored, so after a clear the loop starts past the
  // dropped ones.
  for (std::size_t index = log_.FirstHeld(); index < log_.Count(); ++index) held.push_back(log_.At(index));
  if (clear) log_.Clear();
  return held;
}

void RecordLog::Wait(std::size_t from, Match match, std::chrono::milliseconds timeout, Found found) {
  // The index the log passes beside the entry is dropped: Found gets only the entry, or null on
  // timeout.
  log_.Await(from, std::move(match), timeout,
             [found = std::move(found)](const nlohmann::json* entry, std::size_t) { found(entry); });
}

}  // namespace backend
