/*
 * Paints a check box or radio button and computes the frame around its label. With a skin
 * attribute only the text is drawn, starting at the row's left. Otherwise a square mark of at most
 * 14 pixels is framed at the left, centred vertically and filled when checked, and the text
 * follows 6 pixels after it. CheckLabelFrame uses the same LabelLeft rule, so its frame lines up
 * with the text DrawCheckMark drew.
 */
#include "soui/SCheckMark.h"

#include <algorithm>

#include "soui/SHostWnd.h"
#include "soui/SWindow.h"

namespace SOUI {
namespace {
constexpr LONG kMarkSide = 14;
constexpr LONG kMarkGap = 6;  // between the mark and the text

// Where the text starts: beside the drawn mark, or at the left where the skin is the look.
LONG LabelLeft(SWindow& box, const CRect& rect) {
  if (!box.GetAttribute(u"skin").empty()) return rect.left;
  // The mark shrinks to the row height, so in a 10-pixel row the text starts at left + 10 + 6.
  return rect.left + std::min<LONG>(kMarkSide, rect.Height()) + kMarkGap;
}
}  // namespace

void DrawCheckMark(IRenderTarget* target, SWindow& box, const CRect& rect, bool round) {
  std::u16string text = box.GetShownText();
  COLORREF color = box.GetTextColor();
  UINT format = box.GetTextFormat();
  if (!box.GetAttribute(u"skin").empty()) {
    if (!text.empty()) target->DrawText(text, rect, box.GetFontText(), color, format);
    return;
  }
  LONG side = std::min<LONG>(kMarkSide, rect.Height());
  // Example: a 20-pixel row with a 14-pixel mark puts the mark (20 - 14) / 2 = 3 pixels below the
  // row's top.
  LONG top = rect.top + (rect.Height() - side) / 2;
  CRect mark(rect.left, top, rect.left + side, top + side);
  // A round mark is framed as a circle (radius half the side); a square one gets 2-pixel corners.
  int radius = round ? side / 2 : 2;
  target->DrawFrame(mark, radius, 1, color);
  if (box.IsChecked()) {
    CRect inner = mark;
    // The fill sits 3 pixels inside the frame, so a 14-pixel mark gets an 8-pixel dot.
    inner.DeflateRect(3, 3, 3, 3);
    target->FillRoundRect(inner, round ? inner.Width() / 2 : 1, color);
  }
  CRect label = rect;
  label.left = LabelLeft(box, rect);
  if (!text.empty()) target->DrawText(text, label, box.GetFontText(), color, format);
}

CRect CheckLabelFrame(SWindow& box, const CRect& rect) {
  SIZE text{0, 0};
  // Without a host or a measure target the text size stays 0 by 0, and the frame shrinks to the
  // padding around the label's start.
  if (SHostWnd* host = box.GetHostWnd())
    if (IRenderTarget* measure = host->GetMeasureTarget()) text = measure->MeasureText(box.GetShownText(), box.GetFontText());
  LONG left = LabelLeft(box, rect), top = rect.top + (rect.Height() - text.cy) / 2;
  // Padded by 4 pixels at the sides and 1 above and below, then clamped to the row's top, right
  // and bottom; the left is not clamped.
  return CRect(left - 4, std::max(rect.top, top - 1), std::min(rect.right, left + text.cx + 4),
               std::min(rect.bottom, top + text.cy + 1));
}

}  // namespace SOUI
