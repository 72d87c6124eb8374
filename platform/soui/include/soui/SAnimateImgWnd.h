// The busy animation: plays its skin's pictures while started and shown.
#pragma once

#include "SAnimatedWindow.h"

namespace SOUI {

class SAnimateImgWnd : public SAnimatedWindow {
  SOUI_CLASS_NAME(SAnimateImgWnd, SWindow, u"animateimg")
 public:
  void Start() {
    playing_ = true;
    Invalidate();
  }
  void Stop() { playing_ = false; }
  bool IsPlaying() const override { return playing_; }

 private:
  bool playing_ = true;
};

}  // namespace SOUI
