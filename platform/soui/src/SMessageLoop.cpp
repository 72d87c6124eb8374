#include "soui/SMessageLoop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>

#include "win32/testing.h"

namespace SOUI {
namespace {
// The longest single sleep; poll takes its timeout as an int of milliseconds.
constexpr long long kLongestSleepMs = INT_MAX;

int ClampMs(long long ms) { return static_cast<int>(std::clamp<long long>(ms, 0, kLongestSleepMs)); }

// The earlier of two timeouts where -1 stands for none.
int EarlierTimeout(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}
}  // namespace

SMessageLoop& SMessageLoop::ForCurrentThread() {
  thread_local std::unique_ptr<SMessageLoop> loop(new SMessageLoop);
  return *loop;
}

SMessageLoop::SMessageLoop() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SMessageLoop::~SMessageLoop() {
  if (wakeFd_ >= 0) close(wakeFd_);
}

void SMessageLoop::SignalWake() {
  uint64_t one = 1;
  // A full counter already wakes the loop: nothing is lost when the write fails.
  while (write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void SMessageLoop::Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(Posted{window, message, wParam, lParam});
  }
  SignalWake();
}

void SMessageLoop::Wake() { SignalWake(); }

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

int SMessageLoop::AddWakeHandler(std::function<void()> function) {
  int id = nextWakeHandler_++;
  wakeHandlers_[id] = std::move(function);
  return id;
}

void SMessageLoop::RemoveWakeHandler(int id) { wakeHandlers_.erase(id); }

bool SMessageLoop::RunWakeHandlers(const std::function<bool()>& done) {
  std::vector<int> ids;
  for (auto& [id, handler] : wakeHandlers_) ids.push_back(id);
  for (int id : ids) {
    auto found = wakeHandlers_.find(id);
    if (found == wakeHandlers_.end()) continue;
    auto function = found->second;  // the handler may be removed while it runs
    function();
    if (done && done()) return false;
  }
  return true;
}

void SMessageLoop::AddWaitSource(WaitSource* source) {
  if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) sources_.push_back(source);
}

void SMessageLoop::RemoveWaitSource(WaitSource* source) {
  sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

int SMessageLoop::TimeUntilNextTimer() const {
  int timeout = -1;
  auto now = RealClock::now();
  for (auto& [id, timer] : realTimers_)
    timeout = EarlierTimeout(timeout, ClampMs(std::chrono::ceil<std::chrono::milliseconds>(timer.due - now).count()));
  // On the test clock the window timers come due only when a test moves the clock, and it runs
  // the loop's pending work itself then.
  if (!win32test::ManualClockRunning()) {
    ULONGLONG tick = GetTickCount64();
    for (auto& [key, timer] : windowTimers_)
      timeout = EarlierTimeout(timeout, timer.due <= tick ? 0 : ClampMs(static_cast<long long>(timer.due - tick)));
  }
  return timeout;
}

void SMessageLoop::WaitForWork() {
  std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}};
  int timeout = TimeUntilNextTimer();
  {
    std::lock_guard lock(mutex_);
    if (!posted_.empty()) timeout = 0;
  }
  // Each source's share of the descriptors: the sources' list may change while they dispatch.
  std::vector<std::pair<WaitSource*, size_t>> shares;
  std::vector<WaitSource*> sources = sources_;
  for (WaitSource* source : sources) {
    size_t before = fds.size();
    source->Prepare(fds, timeout);
    shares.emplace_back(source, fds.size() - before);
  }
  while (poll(fds.data(), fds.size(), timeout) < 0 && errno == EINTR) {
  }
  if (fds[0].revents & POLLIN) {
    uint64_t count;
    while (read(wakeFd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
  }
  // Every source that prepared hears back (GLib pairs each prepare with a check), unless a
  // source dispatched before it took it out of the loop.
  size_t at = 1;
  for (auto& [source, count] : shares) {
    if (std::find(sources_.begin(), sources_.end(), source) != sources_.end()) source->Dispatch(fds.data() + at, count);
    at += count;
  }
}

void SMessageLoop::RunPending() {
  if (DispatchPosted(nullptr) && FireWindowTimers(nullptr) && FireRealTimers(nullptr)) RunWakeHandlers(nullptr);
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
    if (!DispatchPosted(over) || !FireWindowTimers(over) || !FireRealTimers(over) || !RunWakeHandlers(over)) return;
    if (over()) return;
    WaitForWork();
  }
}

bool SMessageLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int wake = AddRealTimer(static_cast<UINT>(timeout.count() + 1), [] {});
  RunUntil([&] { return done() || std::chrono::steady_clock::now() > deadline; });
  RemoveRealTimer(wake);
  return done();
}

}  // namespace SOUI
