// The web view: an engine view (SWkeApi) that loads the address of its attribute "url". The
// engine here renders no pages: the view paints a plain panel with the page's address on it.
#pragma once

#include "SWindow.h"
#include "SWkeApi.h"

namespace SOUI {

class SWkeWebkit : public SWindow {
  SOUI_CLASS_NAME(SWkeWebkit, SWindow, u"wkeWebkit")
 public:
  SWkeWebkit() = default;
  ~SWkeWebkit() override;
  // Null while the engine is not bound.
  wkeWebView GetWebView();
  HRESULT SetAttribute(const std::u16string& name, const std::u16string& value, BOOL loading = FALSE) override;

 protected:
  void OnPaint(IRenderTarget* target) override;

 private:
  wkeWebView view_ = nullptr;
};

}  // namespace SOUI
