// The table of native windows behind the user32 calls.
#pragma once

#include <thread>
#include <vector>

#include <winuser.h>

namespace SOUI {
class CSimpleWnd;
class SMessageLoop;

namespace native {

struct Window {
  CSimpleWnd* wnd;
  HWND owner;
  SMessageLoop* loop;
  std::thread::id thread;
  RECT rect;
  bool visible = false;
  bool minimized = false;
  bool enabled = true;
  bool destroying = false;
};

HWND Register(CSimpleWnd* wnd, HWND owner, const RECT& rect);
void Unregister(HWND window);
// Only the window's own thread may use the record; other threads get null.
Window* Find(HWND window);
bool Exists(HWND window);
// The windows owned by `owner`, in creation order.
std::vector<HWND> Owned(HWND owner);
// Posts to the window's thread; false when there is no such window.
bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace native
}  // namespace SOUI
