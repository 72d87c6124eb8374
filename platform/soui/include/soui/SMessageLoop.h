// The message loop of a UI thread: posted messages, the windows' timers and the kit's own
// real-time timers. Modal dialogs run the same loop nested, so everything keeps being delivered
// while a dialog is open.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include <winuser.h>

namespace SOUI {

class SMessageLoop {
 public:
  // The loop of the calling thread, made on first use.
  static SMessageLoop& ForCurrentThread();

  SMessageLoop() = default;
  SMessageLoop(const SMessageLoop&) = delete;
  SMessageLoop& operator=(const SMessageLoop&) = delete;

  // Runs until done() holds or a quit is posted; done() is tested after every message and timer.
  void RunUntil(const std::function<bool()>& done);
  // Handles what is due now, without waiting: posted messages, then due timers. Tests call it
  // after moving the test clock.
  void RunPending();

  // From any thread.
  void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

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
  void WaitForWork();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Posted> posted_;  // guarded by mutex_; everything else is the loop thread's
  std::map<std::pair<HWND, UINT_PTR>, WindowTimer> windowTimers_;
  std::map<int, RealTimer> realTimers_;
  int nextRealTimer_ = 1;
  bool quitPosted_ = false;
  int quitCode_ = 0;
};

}  // namespace SOUI
