#include "soui/SEdit.h"

#include <algorithm>

#include "soui/SHostWnd.h"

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

void SEdit::DrawContent(IRenderTarget* target, const CRect& rect) {
  std::u16string text = GetWindowText();
  std::u16string font = GetFontText();
  UINT format = GetTextFormat();
  if (text.empty()) {
    COLORREF cue = RGBA(0x99, 0x99, 0x99, 255);
    GetColorAttribute(u"cueColor", cue);
    target->DrawText(GetAttribute(u"cueText"), rect, font, cue, format);
  } else {
    if (GetAttribute(u"password") == u"1") text.assign(text.size(), u'\u25CF');
    target->DrawText(text, rect, font, GetTextColor(), format);
  }
  SHostWnd* host = GetHostWnd();
  if (!host || host->GetFocus() != this) return;
  SIZE size = target->MeasureText(text, font);
  LONG x = std::min<LONG>(rect.left + size.cx + 1, rect.right - 1);
  LONG height = std::min<LONG>(size.cy, rect.Height());
  LONG top = rect.top + (rect.Height() - height) / 2;
  target->DrawLine(POINT{x, top}, POINT{x, top + height}, 1, GetTextColor());
}

}  // namespace SOUI
