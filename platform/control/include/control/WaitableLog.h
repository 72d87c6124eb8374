// An append-only log that control requests list and wait on (the records a driver was written,
// the hits and frames a backend received). Every entry has an index counting from 0 over the
// log's life; clearing drops the entries held, not the count, so that a wait for "the next
// entry from index N" holds across clears. The owner's loop gives the waits their timers, and
// every call comes from that loop's thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace control {

// The timers of the loop that owns a log.
class WaitClock {
 public:
  using TimerId = std::uint64_t;
  virtual TimerId After(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
  virtual void Cancel(TimerId timer) = 0;

 protected:
  ~WaitClock() = default;
};

template <typename Entry>
class WaitableLog {
 public:
  using Match = std::function<bool(const Entry& entry)>;
  // Called once: with the entry and its index, or with null when the time ran out.
  using Found = std::function<void(const Entry* entry, std::size_t index)>;
  using WaitId = std::uint64_t;

  explicit WaitableLog(WaitClock& clock) : clock_(clock) {}
  WaitableLog(const WaitableLog&) = delete;
  WaitableLog& operator=(const WaitableLog&) = delete;
  ~WaitableLog() {
    for (auto& [id, wait] : waits_) clock_.Cancel(wait.timer);
  }

  // Logs the entry and answers, oldest first, every wait it satisfies.
  void Append(Entry entry) {
    const std::size_t index = Count();
    held_.push_back(std::move(entry));
    std::vector<WaitId> answered;
    for (auto& [id, wait] : waits_)
      if (index >= wait.from && wait.match(held_.back())) answered.push_back(id);
    // An answer may run the next request, which may wait, end a wait or clear the log.
    for (WaitId id : answered) {
      auto it = waits_.find(id);
      if (it == waits_.end() || index < first_) continue;
      Wait wait = std::move(it->second);
      waits_.erase(it);
      clock_.Cancel(wait.timer);
      wait.found(&At(index), index);
    }
  }

  // Entries logged over the log's life; the next one's index.
  std::size_t Count() const { return first_ + held_.size(); }
  // The index of the oldest entry held.
  std::size_t FirstHeld() const { return first_; }
  // The entry of an index from FirstHeld() to Count() - 1.
  Entry& At(std::size_t index) { return held_[index - first_]; }
  const Entry& At(std::size_t index) const { return held_[index - first_]; }
  void Clear() {
    first_ = Count();
    held_.clear();
  }

  // The first entry held from index `from` on that matches, now, or when it comes within
  // `timeout`. The id ends the wait early.
  WaitId Await(std::size_t from, Match match, std::chrono::milliseconds timeout, Found found) {
    for (std::size_t index = std::max(from, first_); index < Count(); ++index)
      if (match(At(index))) {
        found(&At(index), index);
        return 0;
      }
    WaitId id = nextWait_++;
    WaitClock::TimerId timer = clock_.After(timeout, [this, id] {
      auto it = waits_.find(id);
      if (it == waits_.end()) return;
      Found found = std::move(it->second.found);
      waits_.erase(it);
      found(nullptr, 0);
    });
    waits_.emplace(id, Wait{from, std::move(match), std::move(found), timer});
    return id;
  }
  // Ends a wait that has not been answered, without calling it.
  void End(WaitId id) {
    auto it = waits_.find(id);
    if (it == waits_.end()) return;
    clock_.Cancel(it->second.timer);
    waits_.erase(it);
  }

 private:
  struct Wait {
    std::size_t from;
    Match match;
    Found found;
    WaitClock::TimerId timer;
  };

  WaitClock& clock_;
  std::deque<Entry> held_;
  std::size_t first_ = 0;
  std::map<WaitId, Wait> waits_;  // by id, which is their age
  WaitId nextWait_ = 1;
};

}  // namespace control
