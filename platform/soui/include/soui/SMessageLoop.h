// The message loop of a UI thread: posted messages, the windows' timers, the kit's own
// real-time timers, and the sources it waits on besides (the X connection, GLib's main context).
// Modal dialogs run the same loop nested, so everything keeps being delivered while a dialog is
// open. Between passes the loop sleeps in poll on its own wake descriptor (written by Post and
// Wake) and the descriptors of its sources, until the first timer is due: an idle loop wakes for
// nothing.
#pragma once

#include <poll.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include <winuser.h>

namespace SOUI {

class SMessageLoop {
 public:
  // What the loop waits on besides its own work. Both calls come on the loop's thread.
  class WaitSource {
   public:
    virtual ~WaitSource() = default;
    // Before the loop sleeps: appends the descriptors to watch and lowers `timeoutMs` (-1: no
    // limit) to when the source next has work; 0 when it has work now.
    virtual void Prepare(std::vector<pollfd>& fds, int& timeoutMs) = 0;
    // After the sleep, with the results of the descriptors it appended (and only those).
    virtual void Dispatch(const pollfd* fds, size_t count) = 0;
  };

  // The loop of the calling thread, made on first use.
  static SMessageLoop& ForCurrentThread();

  SMessageLoop();
  ~SMessageLoop();
  SMessageLoop(const SMessageLoop&) = delete;
  SMessageLoop& operator=(const SMessageLoop&) = delete;

  // Runs until done() holds or a quit is posted; done() is tested after every message and timer.
  void RunUntil(const std::function<bool()>& done);
  // The same, and at most for the timeout (a timer wakes the idle loop at its end); what done()
  // says when it returns.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Handles what is due now, without waiting: posted messages, due timers, then the wake
  // handlers. Tests call it after moving the test clock.
  void RunPending();

  // From any thread.
  void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // From any thread: the loop runs its wake handlers on its next pass (the notify centre's
  // queued events).
  void Wake();

  // PostQuitMessage, from the loop's own thread: every loop of the thread returns, the modal
  // ones inside included, until SApplication::Run takes the code, as WM_QUIT does on Windows.
  void PostQuit(int code);
  // The code of a quit posted and not taken yet; it is taken.
  bool TakeQuit(int& code);

  // The windows' timers follow GetTickCount (the layer's test clock can drive them). A timer due
  // several times over fires once, as Windows coalesces WM_TIMER.
  UINT_PTR SetWindowTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC function);
  bool KillWindowTimer(HWND window, UINT_PTR id);
  // Forgets the timers and queued messages of a window that is going away.
  void ForgetWindow(HWND window);

  // The kit's own timers, on real time whatever the test clock says.
  int AddRealTimer(UINT elapse, std::function<void()> function);
  void RemoveRealTimer(int id);

  // Run on every pass of the loop, after the timers; loop thread only.
  int AddWakeHandler(std::function<void()> function);
  void RemoveWakeHandler(int id);

  // Sources the loop waits on (the source outlives its registration); loop thread only.
  void AddWaitSource(WaitSource* source);
  void RemoveWaitSource(WaitSource* source);

  HWND activeWindow = nullptr;

 private:
  using RealClock = std::chrono::steady_clock;
  struct Posted {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  struct WindowTimer {
    UINT elapse;
    ULONGLONG due;
    TIMERPROC function;
  };
  struct RealTimer {
    std::chrono::milliseconds elapse;
    RealClock::time_point due;
    std::function<void()> function;
  };

  // Each returns false as soon as done() holds.
  bool DispatchPosted(const std::function<bool()>& done);
  bool FireWindowTimers(const std::function<bool()>& done);
  bool FireRealTimers(const std::function<bool()>& done);
  bool RunWakeHandlers(const std::function<bool()>& done);
  // The milliseconds until the first timer is due (0: one is due now), -1 without timers.
  int TimeUntilNextTimer() const;
  // Sleeps until there is work (or the sources have some), then lets the sources handle theirs.
  void WaitForWork();
  void SignalWake();

  int wakeFd_ = -1;  // an eventfd: posted messages and Wake write it, the loop reads it
  std::mutex mutex_;
  std::deque<Posted> posted_;  // guarded by mutex_; everything else is the loop thread's
  std::map<std::pair<HWND, UINT_PTR>, WindowTimer> windowTimers_;
  std::map<int, RealTimer> realTimers_;
  std::map<int, std::function<void()>> wakeHandlers_;
  std::vector<WaitSource*> sources_;
  int nextRealTimer_ = 1;
  int nextWakeHandler_ = 1;
  bool quitPosted_ = false;
  int quitCode_ = 0;
};

}  // namespace SOUI
