#include "soui/SRenderFactory_GDI.h"

#include "soui/SString.h"

namespace SOUI {
namespace {

// Reads "size:N" from a font text; 12 when there is none.
int FontSize(const std::u16string& font) {
  size_t at = font.find(u"size");
  if (at == std::u16string::npos) return 12;
  size_t digits = font.find_first_of(u"0123456789", at);
  int size = digits == std::u16string::npos ? 0 : StrToInt(font.substr(digits));
  return size > 0 ? size : 12;
}

class SRenderTarget_Null : public TObjRefImpl<IRenderTarget> {
 public:
  void FillRect(const RECT&, COLORREF) override {}
  void DrawBitmap(const RECT&, IBitmap*, BYTE) override {}
  void DrawText(const std::u16string&, const RECT&, const std::u16string&, COLORREF, UINT) override {}
  // Wide characters take a full em, the others about half of one.
  SIZE MeasureText(const std::u16string& text, const std::u16string& font) override {
    int size = FontSize(font);
    LONG width = 0;
    for (char16_t c : text) width += c < 0x2E80 ? (size + 1) / 2 : size;
    return SIZE{width, size + size / 3};
  }
  void PushClip(const RECT&) override {}
  void PopClip() override {}

 private:
  ~SRenderTarget_Null() override = default;
};

}  // namespace

IRenderTarget* SRenderFactory_GDI::CreateRenderTarget(int, int) { return new SRenderTarget_Null; }

}  // namespace SOUI
