#include "automation/Typing.h"

#include "soui/SControlClick.h"

namespace automation {

BOOL TypeText(SOUI::SHostWnd& host, SOUI::SWindow* control, const std::u16string& text) {
  // Only a control that takes text is clicked for it: a button is never pressed. The one
  // that holds the focus takes the keys as it is, shown or not: a page switched away from keeps
  // its edit focused, since the page radio takes no focus, and the user's keys still go there.
  if (!control || !control->TakesText()) return FALSE;
  if (host.GetFocus() != control && !SOUI::ClickControl(host, control)) return FALSE;
  if (host.GetFocus() != control || control->IsDisabled(TRUE) || !IsWindowEnabled(host.m_hWnd)) return FALSE;
  // The text goes after what the control holds, wherever the click put the caret.
  host.SendMessage(WM_KEYDOWN, VK_END, 0);
  for (char16_t c : text) host.SendMessage(WM_CHAR, c, 0);
  return TRUE;
}

}  // namespace automation
