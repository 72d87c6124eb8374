// A control's tip on a display: a small override-redirect window with the text, shown near the
// pointer after it rested on the control, taking no input. Drawn in the skin's colours
// "tip_background", "tip_frame" and "tip_text" (dark text on white where the skin has none).
#pragma once

#include <string>

#include "SPopupWnd.h"

namespace SOUI {

class STipWnd : public SPopupWnd {
 public:
  // Shows the text with the tip's top left at the screen point, kept inside the work area.
  bool ShowAt(HWND owner, const std::u16string& text, POINT screen);
  void Hide();
  bool IsShown() const { return IsWindow() != FALSE; }

 protected:
  NativeKind GetNativeKind() const override { return NativeKind::kTip; }
  void OnPaint(IRenderTarget* target) override;
  // A press on the tip itself.
  void OnDismiss() override { Hide(); }

 private:
  std::u16string text_;
};

}  // namespace SOUI
