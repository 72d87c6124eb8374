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
  bool IsPopup() const override { return true; }
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  // A press outside, Escape, or the window manager's close.
  virtual void OnDismiss() = 0;
};

}  // namespace SOUI
