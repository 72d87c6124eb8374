/*
 * Sizes the tip from the measured text plus padding, opens the popup at the given point and paints
 * background, frame and text in skin colours, with built-in fallbacks.
 */
#include "STipWnd.h"

namespace SOUI {
namespace {
constexpr int kPaddingX = 8;
constexpr int kPaddingY = 4;
constexpr COLORREF kBackground = RGBA(0xFF, 0xFF, 0xFF, 255);
constexpr COLORREF kFrame = RGBA(0xC8, 0xC8, 0xC8, 255);
constexpr COLORREF kText = RGBA(0x33, 0x33, 0x33, 255);
}  // namespace

bool STipWnd::ShowAt(HWND owner, const std::u16string& text, POINT screen) {
  text_ = text;
  SIZE size{0, 0};
  if (IRenderTarget* measure = GetMeasureTarget()) size = measure->MeasureText(text, GetFontText());
  // Padding on each side is 8 across and 4 down, so text measuring 60 × 16 gives a 76 × 24 tip;
  // with no measuring target the tip is only the 16 × 8 padding.
  LONG width = size.cx + 2 * kPaddingX, height = size.cy + 2 * kPaddingY;
  if (!Open(owner, RECT{screen.x, screen.y, screen.x + width, screen.y + height})) return false;
  InvalidateHost();
  return true;
}

void STipWnd::Hide() {
  // Hiding twice, or before any show, does nothing.
  if (IsWindow()) DestroyWindow();
}

void STipWnd::OnPaint(IRenderTarget* target) {
  target->FillRect(rect_, SkinColor(u"tip_background", kBackground));
  target->DrawFrame(rect_, 0, 1, SkinColor(u"tip_frame", kFrame));
  CRect text = rect_;
  // Only the horizontal padding is removed; the single line is centred vertically in the full
  // height.
  text.DeflateRect(kPaddingX, 0, kPaddingX, 0);
  target->DrawText(text_, text, GetFontText(), SkinColor(u"tip_text", kText), DT_LEFT | DT_SINGLELINE | DT_VCENTER);
}

}  // namespace SOUI
