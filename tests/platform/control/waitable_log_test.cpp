// The waitable log on a hand-wound clock: waits answered by entries old and new, by the time
// running out, across clears, and from inside an answer.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/WaitableLog.h"

namespace {

// A WaitClock whose time moves only when a test calls Advance; timers are kept by id, starting at
// 1, each with its due time in milliseconds.
class ManualClock final : public control::WaitClock {
 public:
  // The due time is absolute, now plus delay, so a timer set after time has advanced still waits
  // its full delay.
  TimerId After(std::chrono::milliseconds delay, std::function<void()> fire) override {
    timers_[next_] = {now_ + delay.count(), std::move(fire)};
    return next_++;
  }
  void Cancel(TimerId timer) override { timers_.erase(timer); }
  // Fires every timer due at or before the new time, walking in id order rather than due order;
  // with a 100 ms wait set at time 0, Advance(99) fires nothing and Advance(100) fires it.
  void Advance(long long ms) {
    now_ += ms;
    for (auto it = timers_.begin(); it != timers_.end();) {
      if (it->second.first > now_) {
        ++it;
        continue;
      }
      // The callback is moved out and its entry erased before it runs, so inside the callback the
      // timer no longer counts in Pending.
      auto fire = std::move(it->second.second);
      it = timers_.erase(it);
      fire();
    }
  }
  std::size_t Pending() const { return timers_.size(); }

 private:
  long long now_ = 0;
  std::map<TimerId, std::pair<long long, std::function<void()>>> timers_;
  TimerId next_ = 1;
};

using Log = control::WaitableLog<std::string>;
using namespace std::chrono_literals;

// What a wait found: "index:entry", or "none".
struct Outcome {
  std::vector<std::string> seen;
  // The callback captures this, so the Outcome must outlive every wait it records; a null entry is
  // how a timeout is answered, recorded as "none".
  Log::Found Record() {
    return [this](const std::string* entry, std::size_t index) {
      seen.push_back(entry ? std::to_string(index) + ":" + *entry : "none");
    };
  }
};

Log::Match Is(const std::string& wanted) {
  return [wanted](const std::string& entry) { return entry == wanted; };
}

// The entries get indexes 0 and 1. A wait is answered at once from a held entry at or after its
// start index, otherwise by the next matching Append or by its timeout. Only one "none" appears
// after 100 ms, so the answered waits give nothing more.
TEST(WaitableLog, AnswersFromTheLogOrWhenTheEntryComesOrAtTheTimeout) {
  ManualClock clock;
  Log log(clock);
  Outcome outcome;
  log.Append("a");
  log.Append("b");
  log.Await(0, Is("b"), 100ms, outcome.Record());  // held already
  log.Await(2, Is("b"), 100ms, outcome.Record());  // the next b
  log.Await(0, Is("z"), 100ms, outcome.Record());  // never comes
  EXPECT_EQ(outcome.seen, std::vector<std::string>({"1:b"}));
  log.Append("b");
  EXPECT_EQ(outcome.seen, std::vector<std::string>({"1:b", "2:b"}));
  clock.Advance(100);
  EXPECT_EQ(outcome.seen, std::vector<std::string>({"1:b", "2:b", "none"}));
  EXPECT_EQ(clock.Pending(), 0u);
}

// After Clear, FirstHeld and Count are both 1, so indexes keep counting: the wait from 0 no longer
// sees the cleared "a", and the next "a" answers it as index 1.
TEST(WaitableLog, IndexesHoldAcrossAClearAndAnEndedWaitIsNeverCalled) {
  ManualClock clock;
  Log log(clock);
  Outcome outcome;
  log.Append("a");
  log.Clear();
  EXPECT_EQ(log.FirstHeld(), 1u);
  EXPECT_EQ(log.Count(), 1u);
  log.Await(0, Is("a"), 100ms, outcome.Record());
  Log::WaitId ended = log.Await(0, Is("a"), 100ms, outcome.Record());
  log.End(ended);
  log.Append("a");
  EXPECT_EQ(outcome.seen, std::vector<std::string>({"1:a"}));
  clock.Advance(1000);
  EXPECT_EQ(outcome.seen, std::vector<std::string>({"1:a"}));
}

// Both waits match the "a" at index 0. The first answer ends the second before it is called, and
// the "b" that answer appends, at index 1, answers at once the wait it then starts.
TEST(WaitableLog, AnAnswerMayAppendWaitAndEndOtherWaits) {
  ManualClock clock;
  Log log(clock);
  std::vector<std::string> seen;
  // Assigned below, before the Append, so the first answer ends the real wait and not id 0.
  Log::WaitId second = 0;
  log.Await(0, Is("a"), 100ms, [&](const std::string* entry, std::size_t index) {
    seen.push_back("first " + std::to_string(index));
    log.End(second);
    log.Append("b");
    log.Await(0, Is("b"), 100ms, [&](const std::string*, std::size_t index) {
      seen.push_back("third " + std::to_string(index));
    });
  });
  second = log.Await(0, Is("a"), 100ms, [&](const std::string*, std::size_t) { seen.push_back("second"); });
  log.Append("a");
  EXPECT_EQ(seen, std::vector<std::string>({"first 0", "third 1"}));
}

}  // namespace
