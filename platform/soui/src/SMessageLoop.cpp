#include "soui/SMessageLoop.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace SOUI {
namespace {
// The longest the loop sleeps while window timers exist: the test clock can move at any time
// and nothing tells the loop, so it looks again this often.
constexpr std::chrono::milliseconds kTimerPoll(20);
}  // namespace

SMessageLoop& SMessageLoop::ForCurrentThread() {
  thread_local std::unique_ptr<SMessageLoop> loop(new SMessageLoop);
  return *loop;
}

void SMessageLoop::Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(Posted{window, message, wParam, lParam});
  }
  wake_.notify_one();
}

bool SMessageLoop::DispatchPosted(const std::function<bool()>& done) {
  // The messages queued now, taken one at a time: a handler that runs a modal loop lets that
  // loop deliver the rest, as Windows does, and what comes in meanwhile waits for the next pass.
  size_t count;
  {
    std::lock_guard lock(mutex_);
    count = posted_.size();
  }
  for (; count > 0; --count) {
    Posted message{};
    {
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return true;
      message = posted_.front();
      posted_.pop_front();
    }
    if (::IsWindow(message.window)) ::SendMessageW(message.window, message.message, message.wParam, message.lParam);
    // What was not handled yet stays first in line for the outer loop.
    if (done && done()) return false;
  }
  return true;
}

UINT_PTR SMessageLoop::SetWindowTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC function) {
  windowTimers_[{window, id}] = WindowTimer{elapse, GetTickCount64() + elapse, function};
  return id;
}

bool SMessageLoop::KillWindowTimer(HWND window, UINT_PTR id) { return windowTimers_.erase({window, id}) > 0; }

void SMessageLoop::ForgetWindow(HWND window) {
  for (auto it = windowTimers_.begin(); it != windowTimers_.end();)
    it = it->first.first == window ? windowTimers_.erase(it) : std::next(it);
  std::lock_guard lock(mutex_);
  posted_.erase(std::remove_if(posted_.begin(), posted_.end(), [&](const Posted& p) { return p.window == window; }),
                posted_.end());
}

bool SMessageLoop::FireWindowTimers(const std::function<bool()>& done) {
  ULONGLONG now = GetTickCount64();
  std::vector<std::pair<HWND, UINT_PTR>> due;
  for (auto& [key, timer] : windowTimers_)
    if (timer.due <= now) due.push_back(key);
  for (auto& key : due) {
    // A handler run before this one may have killed or replaced it.
    auto found = windowTimers_.find(key);
    if (found == windowTimers_.end() || found->second.due > now) continue;
    found->second.due = now + found->second.elapse;
    if (found->second.function)
      found->second.function(key.first, WM_TIMER, key.second, static_cast<DWORD>(now));
    else
      ::SendMessageW(key.first, WM_TIMER, key.second, 0);
    if (done && done()) return false;
  }
  return true;
}

int SMessageLoop::AddRealTimer(UINT elapse, std::function<void()> function) {
  int id = nextRealTimer_++;
  std::chrono::milliseconds period(elapse);
  realTimers_[id] = RealTimer{period, RealClock::now() + period, std::move(function)};
  return id;
}

void SMessageLoop::RemoveRealTimer(int id) { realTimers_.erase(id); }

bool SMessageLoop::FireRealTimers(const std::function<bool()>& done) {
  auto now = RealClock::now();
  std::vector<int> due;
  for (auto& [id, timer] : realTimers_)
    if (timer.due <= now) due.push_back(id);
  for (int id : due) {
    auto found = realTimers_.find(id);
    if (found == realTimers_.end() || found->second.due > now) continue;
    found->second.due = now + found->second.elapse;
    auto function = found->second.function;  // the timer may be removed while it runs
    function();
    if (done && done()) return false;
  }
  return true;
}

void SMessageLoop::WaitForWork() {
  auto now = RealClock::now();
  auto until = now + std::chrono::hours(1);
  for (auto& [id, timer] : realTimers_) until = std::min(until, timer.due);
  if (!windowTimers_.empty()) until = std::min(until, now + kTimerPoll);
  std::unique_lock lock(mutex_);
  wake_.wait_until(lock, until, [&] { return !posted_.empty(); });
}

void SMessageLoop::RunPending() {
  if (DispatchPosted(nullptr) && FireWindowTimers(nullptr)) FireRealTimers(nullptr);
}

void SMessageLoop::PostQuit(int code) {
  quitPosted_ = true;
  quitCode_ = code;
}

bool SMessageLoop::TakeQuit(int& code) {
  if (!quitPosted_) return false;
  quitPosted_ = false;
  code = quitCode_;
  return true;
}

void SMessageLoop::RunUntil(const std::function<bool()>& done) {
  std::function<bool()> over = [&] { return quitPosted_ || done(); };
  while (!over()) {
    if (!DispatchPosted(over) || !FireWindowTimers(over) || !FireRealTimers(over)) return;
    if (over()) return;
    WaitForWork();
  }
}

}  // namespace SOUI
