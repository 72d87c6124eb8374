// Runs functions on the UI thread for other threads: a message-only native window of the UI
// thread, to which Post sends a private message. The functions run in posting order inside
// whatever message loop the UI thread runs at the time, modal loops included.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "CSimpleWnd.h"

namespace SOUI {

class SUiThreadQueue : public CSimpleWnd {
 public:
  // On the UI thread.
  SUiThreadQueue();
  // On the UI thread, once no other thread posts any more; what was not run yet is dropped.
  ~SUiThreadQueue() override;

  // Any thread. False when the window could not be made or is gone.
  bool Post(std::function<void()> function);

  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  HWND window_;  // m_hWnd as made, for other threads to post to
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace SOUI
