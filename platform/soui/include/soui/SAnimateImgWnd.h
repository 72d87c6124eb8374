// The busy animation: runs while started and shown (drawn still without a renderer).
#pragma once

#include "SWindow.h"

namespace SOUI {

class SAnimateImgWnd : public SWindow {
  SOUI_CLASS_NAME(SAnimateImgWnd, SWindow, u"animateimg")
 public:
  void Start() { playing_ = true; }
  void Stop() { playing_ = false; }
  bool IsPlaying() const { return playing_; }

 private:
  bool playing_ = true;
};

}  // namespace SOUI
