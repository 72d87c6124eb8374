/*
 * Gives a render target that draws nothing but estimates text sizes, so layout can still measure
 * text where nothing is drawn.
 */
#include "soui/SRenderFactory_GDI.h"

#include "SFontSpec.h"

namespace SOUI {
namespace {

class SRenderTarget_Null : public TObjRefImpl<IRenderTarget> {
 public:
  void FillRect(const RECT&, COLORREF) override {}
  void FillRoundRect(const RECT&, int, COLORREF) override {}
  void DrawFrame(const RECT&, int, int, COLORREF) override {}
  void DrawLine(const POINT&, const POINT&, int, COLORREF) override {}
  void DrawBitmap(const RECT&, IBitmap*, BYTE) override {}
  void DrawBitmapPart(const RECT&, IBitmap*, const RECT&, BYTE, bool) override {}
  void DrawText(const std::u16string&, const RECT&, const std::u16string&, COLORREF, UINT) override {}
  // Wide characters take a full em, the others about half of one.
  SIZE MeasureText(const std::u16string& text, const std::u16string& font) override {
    // Only the font's size is used; face, weight and style do not change the estimate.
    int size = SFontSpec::Parse(font).size;
    LONG width = 0;
    // Characters below U+2E80 count half an em, rounded up: at size 13, "ab" is 7 + 7 = 14, and
    // one CJK character is 13.
    for (char16_t c : text) width += c < 0x2E80 ? (size + 1) / 2 : size;
    // The height is the size plus a third of it: 12 gives 16.
    return SIZE{width, size + size / 3};
  }
  void PushClip(const RECT&) override {}
  void PopClip() override {}

 private:
  // Private so the target is released through its reference count, not deleted directly.
  ~SRenderTarget_Null() override = default;
};

}  // namespace

IRenderTarget* SRenderFactory_GDI::CreateRenderTarget(int, int) { return new SRenderTarget_Null; }

}  // namespace SOUI
