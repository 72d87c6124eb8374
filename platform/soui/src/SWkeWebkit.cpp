#include "soui/SWkeWebkit.h"

#include "soui/SUiDef.h"

namespace SOUI {
namespace {
constexpr COLORREF kPanel = RGBA(0xF4, 0xF5, 0xF7, 255);
constexpr COLORREF kFrame = RGBA(0xD9, 0xD9, 0xD9, 255);
constexpr COLORREF kAddress = RGBA(0x66, 0x66, 0x66, 255);
constexpr COLORREF kAddressOnDark = RGBA(0xFF, 0xFF, 0xFF, 0x66);
constexpr int kMargin = 12;
}  // namespace

SWkeWebkit::~SWkeWebkit() {
  if (view_ && SWkeApi::Get().wkeDestroyWebView) SWkeApi::Get().wkeDestroyWebView(view_);
}

wkeWebView SWkeWebkit::GetWebView() {
  if (!view_ && SWkeApi::Get().wkeCreateWebView) view_ = SWkeApi::Get().wkeCreateWebView();
  return view_;
}

HRESULT SWkeWebkit::SetAttribute(const std::u16string& name, const std::u16string& value, BOOL loading) {
  HRESULT result = SWindow::SetAttribute(name, value, loading);
  if (name != u"url") return result;
  if (wkeWebView view = GetWebView(); view && SWkeApi::Get().wkeLoadURLW) SWkeApi::Get().wkeLoadURLW(view, value.c_str());
  return S_OK;
}

void SWkeWebkit::OnPaint(IRenderTarget* target) {
  // The layout's own colour where it gives one (the view sits in the window's dark pages);
  // a light page with a frame otherwise.
  COLORREF panel = kPanel;
  if (GetColorAttribute(u"colorBkgnd", panel)) {
    target->FillRoundRect(rect_, StrToInt(GetAttribute(u"radius")), panel);
  } else {
    target->FillRect(rect_, kPanel);
    target->DrawFrame(rect_, 0, 1, kFrame);
  }
  COLORREF address = SUiDef::Lightness(panel) < 128 ? kAddressOnDark : kAddress;
  std::u16string url = view_ && SWkeApi::Get().wkeGetURLW ? SWkeApi::Get().wkeGetURLW(view_) : u"";
  if (url.empty()) url = GetAttribute(u"url");
  CRect text = rect_;
  text.DeflateRect(kMargin, kMargin, kMargin, kMargin);
  target->DrawText(url, text, GetFontText(), address, DT_CENTER | DT_VCENTER | DT_WORDBREAK);
}

}  // namespace SOUI
