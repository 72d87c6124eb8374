// The web view: an engine view (SWkeApi) that loads the address of its attribute "url" (http
// and https addresses only: anything else leaves the view blank). On a display where the
// engine shows pages, the page appears in a window of its own over the control's rectangle,
// shown while the control is, in the layout's colour (colorBkgnd) until the page first paints;
// elsewhere the view paints a plain panel with the page's address.
#pragma once

#include <memory>

#include "SWindow.h"
#include "SWkeApi.h"

namespace SOUI {

class SWebViewFrame;

class SWkeWebkit : public SWindow {
  SOUI_CLASS_NAME(SWkeWebkit, SWindow, u"wkeWebkit")
 public:
  SWkeWebkit();
  ~SWkeWebkit() override;
  // Null while the engine is not bound.
  wkeWebView GetWebView();
  HRESULT SetAttribute(const std::u16string& name, const std::u16string& value, BOOL loading = FALSE) override;

 protected:
  void OnPaint(IRenderTarget* target) override;

 private:
  void Load(const std::u16string& url);
  // The frame of the page on a display, made on the first paint in a shown host.
  bool ShowsPages();
  // What the view shows before its page paints: the layout's colour, or the light panel.
  COLORREF PanelColour() const;

  wkeWebView view_ = nullptr;
  std::unique_ptr<SWebViewFrame> frame_;
  bool frameTried_ = false;
};

}  // namespace SOUI
