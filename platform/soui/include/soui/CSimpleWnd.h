// A native window of the kit: a handle in the window table, its message procedure, and the
// calls on it. There is no display: a native window has a screen rectangle, visibility,
// activation and timers, enough for the program's window logic and its tests.
#pragma once

#include <winuser.h>

namespace SOUI {

class CSimpleWnd {
 public:
  CSimpleWnd() = default;
  CSimpleWnd(const CSimpleWnd&) = delete;
  CSimpleWnd& operator=(const CSimpleWnd&) = delete;
  // Destroys the native window when it still exists.
  virtual ~CSimpleWnd();

  // Enters the window in the table and sends it WM_CREATE; when that answers -1 the window is
  // destroyed again and null returned. `owner` may be null.
  HWND CreateNative(HWND owner, const RECT& rect);

  // The message map: true when the message was handled, with its result in `result`.
  virtual BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  // What a message that no map handled gets: WM_CLOSE destroys the window, the system
  // commands SC_MINIMIZE and SC_RESTORE minimise and restore it.
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The last call for the window, after WM_NCDESTROY.
  virtual void OnFinalMessage(HWND window) {}

  BOOL DestroyWindow();
  BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
  BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
  }
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
  }
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC function = nullptr) {
    return ::SetTimer(m_hWnd, id, elapse, function);
  }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
  // Centres the window on the work area of its monitor.
  void CenterWindow();
  void MoveWindow(int x, int y, int width, int height);

  HWND m_hWnd = nullptr;
};

// The screen's work area on a display; headless, that of a 1920x1080 monitor with its task bar.
RECT GetWorkArea();

}  // namespace SOUI
