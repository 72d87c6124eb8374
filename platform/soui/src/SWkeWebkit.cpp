#include "soui/SWkeWebkit.h"

#include "SWebViewFrame.h"
#include "soui/SHostWnd.h"
#include "soui/SLog.h"
#include "soui/SUiDef.h"
#include "win32/web_address.h"

namespace SOUI {
namespace {
constexpr COLORREF kPanel = RGBA(0xF4, 0xF5, 0xF7, 255);
constexpr COLORREF kFrame = RGBA(0xD9, 0xD9, 0xD9, 255);
constexpr COLORREF kAddress = RGBA(0x66, 0x66, 0x66, 255);
constexpr COLORREF kAddressOnDark = RGBA(0xFF, 0xFF, 0xFF, 0x66);
constexpr int kMargin = 12;
}  // namespace

SWkeWebkit::SWkeWebkit() = default;

SWkeWebkit::~SWkeWebkit() {
  // The engine's window leaves the frame before the frame goes.
  if (view_ && SWkeApi::Get().wkeDestroyWebView) SWkeApi::Get().wkeDestroyWebView(view_);
  frame_.reset();
}

wkeWebView SWkeWebkit::GetWebView() {
  if (!view_ && SWkeApi::Get().wkeCreateWebView) view_ = SWkeApi::Get().wkeCreateWebView();
  return view_;
}

HRESULT SWkeWebkit::SetAttribute(const std::u16string& name, const std::u16string& value, BOOL loading) {
  HRESULT result = SWindow::SetAttribute(name, value, loading);
  if (name != u"url") return result;
  Load(value);
  return S_OK;
}

void SWkeWebkit::Load(const std::u16string& url) {
  wkeWebView view = GetWebView();
  auto load = SWkeApi::Get().wkeLoadURLW;
  if (!view || !load) return;
  // A page may reach only the web: no files, no other schemes.
  if (!url.empty() && !win32::IsWebAddress(url)) {
    SLOGFMTW("web view %s: %s is no http or https address; the view stays blank", S_CW2A(GetName(), CP_UTF8).c_str(),
             S_CW2A(url, CP_UTF8).c_str());
    load(view, u"");
    return;
  }
  load(view, url.c_str());
}

COLORREF SWkeWebkit::PanelColour() const {
  COLORREF panel = kPanel;
  GetColorAttribute(u"colorBkgnd", panel);
  return panel;
}

bool SWkeWebkit::ShowsPages() {
  if (!frameTried_) {
    SHostWnd* host = GetHostWnd();
    if (!host || !host->IsOnScreen()) return false;
    frameTried_ = true;
    frame_.reset(SWebViewFrame::Create(*this, GetWebView(), PanelColour()));
  }
  return frame_ != nullptr;
}

void SWkeWebkit::OnPaint(IRenderTarget* target) {
  // The frame over the control shows the page; the host places it once it is painted.
  if (ShowsPages()) return;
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
