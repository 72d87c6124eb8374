// A window that plays the pictures of its skin ("skin", an image list of several states) one
// after another, "interval" milliseconds apart (80 unless the layout says), on a kit timer that
// runs only while it plays and is shown on a display. A screenshot without a display shows the
// first picture.
#pragma once

#include "SWindow.h"

namespace SOUI {

class SAnimatedWindow : public SWindow {
 public:
  ~SAnimatedWindow() override;
  int GetFrame() const { return frame_; }

 protected:
  virtual bool IsPlaying() const { return true; }
  void OnPaint(IRenderTarget* target) override;

 private:
  void OnTimer();
  void StopTimer();

  int frame_ = 0;
  int timer_ = 0;
};

}  // namespace SOUI
