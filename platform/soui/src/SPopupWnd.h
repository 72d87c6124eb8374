// A popup of the kit on a display: an override-redirect host window (a menu, a combo's
// drop-down) placed on the screen where its opener asks, kept inside the work area. While open
// it holds the pointer and the keyboard, so a press outside it or Escape dismisses it.
#pragma once

#include "soui/SHostWnd.h"

namespace SOUI {

class SPopupWnd : public SHostWnd {
 public:
  SPopupWnd();
  // Creates and shows the window at the screen rectangle (moved inside the work area); false
  // when it could not be made.
  bool Open(HWND owner, const RECT& screen);

 protected:
  NativeKind GetNativeKind() const override { return NativeKind::kPopup; }
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  // A press outside, Escape, or the window manager's close.
  virtual void OnDismiss() = 0;
  // The skin's colour of that name (its UI definition's), or the fallback where the skin has none:
  // the popups take the colours of the windows they open over.
  static COLORREF SkinColor(const std::u16string& name, COLORREF fallback);
};

}  // namespace SOUI
