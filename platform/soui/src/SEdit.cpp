#include "soui/SEdit.h"

namespace SOUI {

SEdit::SEdit() { GetEventSet()->addEvent(EventRENotify::EventID, EventRENotify::GetClassName()); }

void SEdit::SetWindowText(const std::u16string& text) {
  if (text == GetWindowText()) return;
  SWindow::SetWindowText(text);
  SStackEvent<EventRENotify> notify(this);
  notify.iNotify = EN_CHANGE;
  FireEvent(notify);
}

BOOL SEdit::ProcessSwndMessage(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
  if (message != WM_CHAR || IsDisabled(TRUE)) return FALSE;
  std::u16string text = GetWindowText();
  char16_t c = static_cast<char16_t>(wParam);
  if (c == VK_BACK) {
    if (!text.empty()) text.pop_back();
  } else if (c >= 0x20) {
    text += c;
  }
  SetWindowText(text);
  result = 0;
  return TRUE;
}

}  // namespace SOUI
