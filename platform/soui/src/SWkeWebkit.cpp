#include "soui/SWkeWebkit.h"

namespace SOUI {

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

}  // namespace SOUI
