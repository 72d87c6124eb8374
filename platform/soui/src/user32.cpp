// The user32 calls over the kit's native windows.
#include <winuser.h>

#include <algorithm>

#include "NativeWindows.h"
#include "soui/CSimpleWnd.h"
#include "soui/SLog.h"
#include "soui/SMessageLoop.h"
#include "win32/builtin_modules.h"

using SOUI::SMessageLoop;
namespace native = SOUI::native;

namespace {
// The program looks SwitchToThisWindow up in "user32" at run time, as Windows' headers do not
// declare it; this file is linked whenever a window call is made.
const bool g_registered = [] {
  // The lambda runs during static initialisation, so the export is registered before any run-time
  // lookup; g_registered exists only to force that call.
  win32::RegisterBuiltinExport("user32", "SwitchToThisWindow", reinterpret_cast<FARPROC>(&SwitchToThisWindow));
  return true;
}();
}  // namespace

// Uses Exists rather than Find, so it can be TRUE for a handle that Find does not return;
// SendMessageW relies on that difference to tell another thread's window from a dead one.
BOOL IsWindow(HWND window) { return window && native::Exists(window) ? TRUE : FALSE; }

BOOL IsWindowVisible(HWND window) {
  native::Window* record = native::Find(window);
  return record && record->visible ? TRUE : FALSE;
}

BOOL IsIconic(HWND window) {
  native::Window* record = native::Find(window);
  return record && record->minimized ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
  native::Window* record = native::Find(window);
  return record && record->enabled ? TRUE : FALSE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
  native::Window* record = native::Find(window);
  if (!record) return FALSE;
  // The result is the state before the change: TRUE when the window was disabled.
  BOOL wasDisabled = record->enabled ? FALSE : TRUE;
  record->enabled = enable != FALSE;
  return wasDisabled;
}

BOOL ShowWindow(HWND window, int command) {
  native::Window* record = native::Find(window);
  if (!record) return FALSE;
  BOOL wasVisible = record->visible ? TRUE : FALSE;
  bool show = command != SW_HIDE;
  // A minimised window stays visible, as on Windows; its size message says which it is now.
  bool minimized = command == SW_MINIMIZE || (record->minimized && command != SW_RESTORE && command != SW_SHOWNORMAL);
  if (record->visible != show) {
    record->visible = show;
    SendMessageW(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  }
  // WM_SHOWWINDOW handlers may destroy the window, so the old record pointer must not be reused.
  record = native::Find(window);  // the handlers may have destroyed it
  if (record && record->minimized != minimized) {
    record->minimized = minimized;
    // A restore reports the width and height from the stored rect (left 10, right 110 gives width
    // 100); a minimise sends 0.
    LONG width = record->rect.right - record->rect.left, height = record->rect.bottom - record->rect.top;
    SendMessageW(window, WM_SIZE, minimized ? SIZE_MINIMIZED : SIZE_RESTORED, minimized ? 0 : MAKELPARAM(width, height));
  }
  SMessageLoop& loop = SMessageLoop::ForCurrentThread();
  // Showing makes the window active; hiding or minimising clears activation only when this window
  // held it.
  if (show && command != SW_MINIMIZE)
    loop.activeWindow = window;
  else if ((!show || command == SW_MINIMIZE) && loop.activeWindow == window)
    loop.activeWindow = nullptr;
  return wasVisible;
}

BOOL SetForegroundWindow(HWND window) {
  if (!native::Find(window)) return FALSE;
  SMessageLoop::ForCurrentThread().activeWindow = window;
  return TRUE;
}

void SwitchToThisWindow(HWND window, BOOL altTab) {
  if (native::Window* record = native::Find(window)) {
    // The window is restored before it is activated, so it is never made active while hidden or
    // minimised.
    if (!record->visible || record->minimized) ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
  }
}

HWND GetActiveWindow() {
  HWND active = SMessageLoop::ForCurrentThread().activeWindow;
  // A stored handle whose window has since gone yields null rather than a stale handle.
  return IsWindow(active) ? active : nullptr;
}

HWND SetActiveWindow(HWND window) {
  HWND previous = GetActiveWindow();
  // An unknown window leaves activation unchanged, but the previous active window is still
  // returned.
  if (native::Find(window)) SMessageLoop::ForCurrentThread().activeWindow = window;
  return previous;
}

HWND GetParent(HWND window) {
  native::Window* record = native::Find(window);
  return record ? record->owner : nullptr;
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
  native::Window* record = native::Find(window);
  if (!record || !rect) return FALSE;
  *rect = record->rect;
  return TRUE;
}

BOOL ClientToScreen(HWND window, LPPOINT point) {
  native::Window* record = native::Find(window);
  if (!record || !point) return FALSE;
  // The window rect's origin is taken as the client origin: with left 100, a point x of 5 becomes
  // 105.
  point->x += record->rect.left;
  point->y += record->rect.top;
  return TRUE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  native::Window* record = native::Find(window);
  if (!record) {
    if (IsWindow(window)) SLOGFMTE("message 0x%x sent to a window of another thread; ignored", message);
    return 0;
  }
  SOUI::CSimpleWnd* wnd = record->wnd;
  LRESULT result = 0;
  // The window's message map answers first; DefWindowProc runs only when the map does not handle
  // the message.
  if (!wnd->ProcessWindowMessage(window, message, wParam, lParam, result))
    result = wnd->DefWindowProc(message, wParam, lParam);
  return result;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return native::Post(window, message, wParam, lParam) ? TRUE : FALSE;
}

void PostQuitMessage(int exitCode) { SMessageLoop::ForCurrentThread().PostQuit(exitCode); }

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC function) {
  // Unknown windows get 0 without reaching the loop's timer table.
  if (!native::Find(window)) return 0;
  return SMessageLoop::ForCurrentThread().SetWindowTimer(window, id, elapse, function);
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  if (!native::Find(window)) return FALSE;
  return SMessageLoop::ForCurrentThread().KillWindowTimer(window, id) ? TRUE : FALSE;
}

BOOL DestroyWindow(HWND window) {
  native::Window* record = native::Find(window);
  // The destroying flag makes nested calls from handlers or from owned windows return FALSE
  // instead of tearing the window down twice.
  if (!record || record->destroying) return FALSE;
  record->destroying = true;
  // Owned windows go first, as on Windows: a modal box whose owner goes away ends with it.
  for (HWND owned : native::Owned(window)) DestroyWindow(owned);
  SendMessageW(window, WM_DESTROY, 0, 0);
  SMessageLoop& loop = SMessageLoop::ForCurrentThread();
  loop.ForgetWindow(window);
  // Activation passes to the owner when it still exists.
  if (loop.activeWindow == window) loop.activeWindow = IsWindow(record->owner) ? record->owner : nullptr;
  SendMessageW(window, WM_NCDESTROY, 0, 0);
  // wnd is read before Unregister, and the record is not read after it.
  SOUI::CSimpleWnd* wnd = record->wnd;
  native::Unregister(window);
  wnd->m_hWnd = nullptr;
  wnd->OnFinalMessage(window);
  return TRUE;
}

namespace {
// The UI thread's keyboard: one byte per virtual key, the high bit while it is down.
BYTE* Keys() {
  // thread_local: each thread starts with all 256 keys up.
  thread_local BYTE keys[256] = {};
  return keys;
}
}  // namespace

SHORT GetKeyState(int virtualKey) {
  if (virtualKey < 0 || virtualKey > 255) return 0;
  // Only the down state is reported: 0x8000 while the high bit is set; toggle state is never
  // returned.
  return (Keys()[virtualKey] & 0x80) ? static_cast<SHORT>(0x8000) : 0;
}

BOOL GetKeyboardState(BYTE* keys) {
  if (!keys) return FALSE;
  // The caller's buffer must hold 256 bytes.
  std::copy(Keys(), Keys() + 256, keys);
  return TRUE;
}

BOOL SetKeyboardState(BYTE* keys) {
  if (!keys) return FALSE;
  std::copy(keys, keys + 256, Keys());
  return TRUE;
}
