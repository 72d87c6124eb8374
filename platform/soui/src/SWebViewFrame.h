// The X window a web view's pages are shown in: a child of its host's X window over the
// control's rectangle, mapped while the control is shown (its tab page is the current one),
// moved and sized with it on every paint of the host. The engine's own window appears inside
// it; the frame maps that window and gives it the frame's size, as an embedder does. When the
// host's X window goes (the host is hidden) the frame waits, unmapped, under the root window
// and comes back into the host's next X window. UI thread.
#pragma once

#include <X11/Xlib.h>

#include <wke/wke_types.h>

#include "soui/SRect.h"
#include "SXDisplay.h"

namespace SOUI {

class SWindow;

class SWebViewFrame : public xdisplay::EventTarget, public xdisplay::HostedChild {
 public:
  // Null when no display is open, or when the engine shows no pages there. Until the page
  // first paints, the frame and the page show `background`.
  static SWebViewFrame* Create(SWindow& control, wkeWebView view, COLORREF background);
  ~SWebViewFrame() override;
  SWebViewFrame(const SWebViewFrame&) = delete;
  SWebViewFrame& operator=(const SWebViewFrame&) = delete;

  void Place(Window host) override;
  void Leave() override;
  void OnEvent(const XEvent& event) override;

 private:
  SWebViewFrame(SWindow& control, Display* display, Window window, Window host);
  void SizeEngineWindow();

  SWindow& control_;
  Display* display_;
  Window window_;
  Window parent_;
  Window engineWindow_ = 0;  // the engine's window inside the frame, once it appeared
  CRect rect_;
  bool mapped_ = false;
  wkeWebView view_ = nullptr;
};

}  // namespace SOUI
