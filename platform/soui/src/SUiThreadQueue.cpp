#include "soui/SUiThreadQueue.h"

namespace SOUI {
namespace {
constexpr UINT kRunQueued = WM_USER + 0x7A1;
}

SUiThreadQueue::SUiThreadQueue() : window_(CreateNative(nullptr, RECT{0, 0, 0, 0})) {}

SUiThreadQueue::~SUiThreadQueue() {
  DestroyWindow();
  std::lock_guard lock(mutex_);
  queue_.clear();
}

bool SUiThreadQueue::Post(std::function<void()> function) {
  if (!window_) return false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(function));
  }
  return ::PostMessageW(window_, kRunQueued, 0, 0) != FALSE;
}

BOOL SUiThreadQueue::ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT& result) {
  if (message != kRunQueued) return FALSE;
  result = 0;
  // One function per message: one that runs a modal loop lets that loop run the next ones.
  std::function<void()> function;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return TRUE;
    function = std::move(queue_.front());
    queue_.pop_front();
  }
  function();
  return TRUE;
}

}  // namespace SOUI
