/*
 * Gives a host window its native handle and default handling of close, minimise and restore.
 * Placing a window changes its record in the native table, which Find returns only on the window's
 * own thread, so CenterWindow and MoveWindow do nothing on other threads.
 */
#include "soui/CSimpleWnd.h"

#include "NativeWindows.h"
#include "SXDisplay.h"

namespace SOUI {

RECT GetWorkArea() {
  if (xdisplay::Get()) return xdisplay::WorkArea();
  // Headless: the work area of a common monitor with its task bar.
  return RECT{0, 0, 1920, 1040};
}

CSimpleWnd::~CSimpleWnd() {
  if (m_hWnd) ::DestroyWindow(m_hWnd);
}

HWND CSimpleWnd::CreateNative(HWND owner, const RECT& rect) {
  // A window that already has a handle is not created again, and the caller gets null.
  if (m_hWnd) return nullptr;
  m_hWnd = native::Register(this, ::IsWindow(owner) ? owner : nullptr, rect);
  HWND handle = m_hWnd;
  // A WM_CREATE handler that returns -1 vetoes creation: the registered handle is destroyed and
  // null is returned.
  if (SendMessage(WM_CREATE) == -1) {
    ::DestroyWindow(handle);
    return nullptr;
  }
  return handle;
}

BOOL CSimpleWnd::ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&) { return FALSE; }

LRESULT CSimpleWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_CLOSE) DestroyWindow();
  // The low four bits of a system command are the system's own.
  if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_MINIMIZE) ShowWindow(SW_MINIMIZE);
  if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_RESTORE) ShowWindow(SW_RESTORE);
  return 0;
}

BOOL CSimpleWnd::DestroyWindow() { return ::DestroyWindow(m_hWnd); }

void CSimpleWnd::CenterWindow() {
  native::Window* record = native::Find(m_hWnd);
  if (!record) return;
  RECT work = GetWorkArea();
  LONG width = record->rect.right - record->rect.left, height = record->rect.bottom - record->rect.top;
  // Example: an 800 by 600 window in the 1920 by 1040 area gets left 560 and top 220. Only the
  // record's rectangle changes and no WM_SIZE is sent.
  LONG left = work.left + (work.right - work.left - width) / 2;
  LONG top = work.top + (work.bottom - work.top - height) / 2;
  record->rect = RECT{left, top, left + width, top + height};
}

void CSimpleWnd::MoveWindow(int x, int y, int width, int height) {
  native::Window* record = native::Find(m_hWnd);
  if (!record) return;
  record->rect = RECT{x, y, x + width, y + height};
  // Width goes in the low word of lParam and height in the high word.
  SendMessage(WM_SIZE, 0, MAKELPARAM(width, height));
}

}  // namespace SOUI
