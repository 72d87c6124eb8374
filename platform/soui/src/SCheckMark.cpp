#include "soui/SCheckMark.h"

#include <algorithm>

#include "soui/SWindow.h"

namespace SOUI {

void DrawCheckMark(IRenderTarget* target, SWindow& box, const CRect& rect, bool round) {
  std::u16string text = box.GetWindowText();
  COLORREF color = box.GetTextColor();
  UINT format = box.GetTextFormat();
  if (!box.GetAttribute(u"skin").empty()) {
    if (!text.empty()) target->DrawText(text, rect, box.GetFontText(), color, format);
    return;
  }
  LONG side = std::min<LONG>(14, rect.Height());
  LONG top = rect.top + (rect.Height() - side) / 2;
  CRect mark(rect.left, top, rect.left + side, top + side);
  int radius = round ? side / 2 : 2;
  target->DrawFrame(mark, radius, 1, color);
  if (box.IsChecked()) {
    CRect inner = mark;
    inner.DeflateRect(3, 3, 3, 3);
    target->FillRoundRect(inner, round ? inner.Width() / 2 : 1, color);
  }
  CRect label = rect;
  label.left = mark.right + 6;
  if (!text.empty()) target->DrawText(text, label, box.GetFontText(), color, format);
}

}  // namespace SOUI
