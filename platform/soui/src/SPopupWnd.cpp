/*
 * Base of the popup windows: an empty layout for subclasses to paint into, placement clamped to
 * the work area, and dismissal by a press outside, Escape or WM_CLOSE through the subclass's
 * OnDismiss. SkinColor reads a named colour from the application's UI definition.
 */
#include "SPopupWnd.h"

#include <algorithm>

#include "soui/SApplication.h"

namespace SOUI {

SPopupWnd::SPopupWnd() {
  // The popup's content is its own: a menu paints its items, a drop-down holds its list.
  pugi::xml_document layout;
  // An empty root, so subclasses paint and hold their content themselves.
  layout.load_string("<SOUI><root/></SOUI>");
  SetLayoutXml(layout.document_element());
}

bool SPopupWnd::Open(HWND owner, const RECT& screen) {
  RECT work = GetWorkArea();
  LONG width = screen.right - screen.left, height = screen.bottom - screen.top;
  // Clamps into the work area: with work.right 1920 and width 200, a left of 1800 becomes 1720. A
  // popup wider than the work area starts at work.left.
  LONG left = std::max(work.left, std::min<LONG>(screen.left, work.right - width));
  LONG top = std::max(work.top, std::min<LONG>(screen.top, work.bottom - height));
  // A window already created is moved and shown again, not created twice.
  if (!IsWindow() && !Create(owner, left, top, width, height)) return false;
  MoveWindow(left, top, width, height);
  ShowWindow(SW_SHOW);
  return true;
}

BOOL SPopupWnd::ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  // The point is only meaningful for mouse messages and is used only for them.
  bool outside = !rect_.PtInRect(point);
  if ((message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDOWN) && outside) {
    OnDismiss();
    return TRUE;
  }
  if ((message == WM_KEYDOWN && wParam == VK_ESCAPE) || message == WM_CLOSE) {
    OnDismiss();
    return TRUE;
  }
  return SHostWnd::ProcessWindowMessage(window, message, wParam, lParam, result);
}

COLORREF SPopupWnd::SkinColor(const std::u16string& name, COLORREF fallback) {
  COLORREF color = fallback;
  // color starts as the fallback, which is also what returns when there is no application.
  if (SApplication* app = SApplication::getSingletonPtr()) app->GetUiDef().GetColor(name, color);
  return color;
}

}  // namespace SOUI
