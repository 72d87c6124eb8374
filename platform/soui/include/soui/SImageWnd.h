// An image control: shows a bitmap, of which it keeps its own reference, or its skin while it has
// none (a game's default picture until its icon is there).
#pragma once

#include "CAutoRefPtr.h"
#include "SWindow.h"

namespace SOUI {

class SImageWnd : public SWindow {
  SOUI_CLASS_NAME(SImageWnd, SWindow, u"img")
 public:
  // Null clears the image.
  void SetImage(IBitmap* bitmap) {
    image_ = bitmap;
    Invalidate();
  }
  IBitmap* GetImage() const { return image_; }

 protected:
  // A clicked image is a command too: an avatar opens what a link beside it opens.
  void OnClick() override { FireCommand(); }
  bool DrawsSkin() const override { return !image_; }
  void OnPaint(IRenderTarget* target) override {
    SWindow::OnPaint(target);
    if (image_) target->DrawBitmap(rect_, image_, 255);
  }

 private:
  CAutoRefPtr<IBitmap> image_;
};

}  // namespace SOUI
