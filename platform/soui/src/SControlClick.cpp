/*
 * Clicks a control by sending a move, a press and a release at its centre to the host. It does so
 * only when the control belongs to this host and is visible, enabled and not empty, and when a hit
 * test at the centre lands on it or one of its children.
 */
#include "soui/SControlClick.h"

namespace SOUI {

BOOL ClickControl(SHostWnd& host, SWindow* control) {
  if (!control || control->GetHostWnd() != &host || !host.IsWindow()) return FALSE;
  host.UpdateLayout();
  if (!control->IsVisible(TRUE) || control->IsDisabled(TRUE)) return FALSE;
  CRect rect = control->GetWindowRect();
  if (rect.IsRectEmpty()) return FALSE;
  CPoint point = rect.CenterPoint();
  if (!control->IsSelfOrAncestorOf(host.SwndFromPoint(point))) return FALSE;
  LPARAM position = MAKELPARAM(point.x, point.y);
  host.SendMessage(WM_MOUSEMOVE, 0, position);
  host.SendMessage(WM_LBUTTONDOWN, 0, position);
  host.SendMessage(WM_LBUTTONUP, 0, position);
  return TRUE;
}

}  // namespace SOUI
