/*
 * Lays out a menu's items as a column of fixed-height rows and sizes the window to the widest
 * label. It turns mouse moves, clicks and Up, Down and Enter into a highlighted index and a
 * choice, and passes the choice on to SMenu::Choose. Presses outside the window and Escape reach
 * SPopupWnd, which calls OnDismiss and so SMenu::Dismiss. Painting takes each colour from the
 * skin, with the light constants below where the skin has none.
 */
#include "SMenuPopup.h"

#include <algorithm>

#include "soui/SMenu.h"

namespace SOUI {
namespace {
constexpr int kItemHeight = 30;
constexpr int kBorder = 4;       // inside the frame, above the first item and below the last
constexpr int kTextMargin = 16;  // left and right of the texts
constexpr int kMinWidth = 120;
// A light menu where the skin names no colours of its own.
constexpr COLORREF kBackground = RGBA(0xFF, 0xFF, 0xFF, 255);
constexpr COLORREF kFrame = RGBA(0xC8, 0xC8, 0xC8, 255);
constexpr COLORREF kHighlight = RGBA(0xE5, 0xF1, 0xFB, 255);
constexpr COLORREF kText = RGBA(0x33, 0x33, 0x33, 255);
constexpr COLORREF kDisabledText = RGBA(0xA0, 0xA0, 0xA0, 255);
}  // namespace

bool SMenuPopup::OpenAt(HWND owner, POINT screen) {
  const auto& items = menu_.GetItems();
  // Width is the larger of kMinWidth and the widest label plus both margins; a label measured at
  // 100 gives 132. Without a measuring target it stays 120.
  LONG width = kMinWidth;
  if (IRenderTarget* measure = GetMeasureTarget())
    for (const auto& item : items)
      width = std::max<LONG>(width, measure->MeasureText(item.text, GetFontText()).cx + 2 * kTextMargin);
  // Each row is 30 high plus a border above and below: three items give 3 * 30 + 8 = 98.
  LONG height = static_cast<LONG>(items.size()) * kItemHeight + 2 * kBorder;
  return Open(owner, RECT{screen.x, screen.y, screen.x + width, screen.y + height});
}

CRect SMenuPopup::ItemRect(int index) const {
  LONG top = kBorder + index * kItemHeight;
  // Rows are inset one pixel left and right so the highlight leaves the 1-pixel frame visible.
  return CRect(1, top, rect_.right - 1, top + kItemHeight);
}

int SMenuPopup::ItemAt(const CPoint& point) const {
  for (int i = 0; i < static_cast<int>(menu_.GetItems().size()); ++i)
    if (ItemRect(i).PtInRect(point)) return i;
  // -1 for a point in the top or bottom border, below the last row or outside the window.
  return -1;
}

void SMenuPopup::MoveHighlight(int step) {
  int count = static_cast<int>(menu_.GetItems().size());
  int index = highlighted_;
  for (int tried = 0; tried < count; ++tried) {
    // With nothing highlighted, Down starts at the first item and Up at the last; otherwise the
    // step wraps, e.g. index 0 with step -1 and 4 items gives (0 - 1 + 4) % 4 = 3. After count
    // tries with every item disabled, the highlight is left as it was.
    index = index < 0 ? (step > 0 ? 0 : count - 1) : (index + step + count) % count;
    if (!menu_.GetItems()[index].disabled) {
      highlighted_ = index;
      InvalidateHost();
      return;
    }
  }
}

void SMenuPopup::Choose(int index) {
  // An index of -1 or past the end is ignored; SMenu::Choose itself refuses disabled items and
  // acts only while tracking.
  if (index >= 0 && index < static_cast<int>(menu_.GetItems().size())) menu_.Choose(menu_.GetItems()[index].id);
}

void SMenuPopup::OnDismiss() { menu_.Dismiss(); }

BOOL SMenuPopup::ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  switch (message) {
    case WM_MOUSEMOVE:
      // A disabled item never takes the highlight, but moving off all items clears it to -1.
      if (int index = ItemAt(point); index != highlighted_ && (index < 0 || !menu_.GetItems()[index].disabled)) {
        highlighted_ = index;
        InvalidateHost();
      }
      return TRUE;
    case WM_LBUTTONUP:
      Choose(ItemAt(point));
      return TRUE;
    case WM_KEYDOWN:
      if (wParam == VK_UP || wParam == VK_DOWN) {
        MoveHighlight(wParam == VK_UP ? -1 : 1);
        return TRUE;
      }
      if (wParam == VK_RETURN) {
        Choose(highlighted_);
        return TRUE;
      }
      // Other keys, Escape among them, go on to SPopupWnd.
      break;
    default:
      break;
  }
  return SPopupWnd::ProcessWindowMessage(window, message, wParam, lParam, result);
}

void SMenuPopup::OnPaint(IRenderTarget* target) {
  target->FillRect(rect_, SkinColor(u"menu_background", kBackground));
  target->DrawFrame(rect_, 0, 1, SkinColor(u"menu_frame", kFrame));
  COLORREF text = SkinColor(u"menu_text", kText), disabled = SkinColor(u"menu_text_disabled", kDisabledText);
  const auto& items = menu_.GetItems();
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    CRect item = ItemRect(i);
    if (i == highlighted_) target->FillRect(item, SkinColor(u"menu_highlight", kHighlight));
    // Labels sit 16 pixels inside the row on both sides and end in an ellipsis when too long.
    item.DeflateRect(kTextMargin, 0, kTextMargin, 0);
    target->DrawText(items[i].text, item, GetFontText(), items[i].disabled ? disabled : text,
                     DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
  }
}

}  // namespace SOUI
