// A menu's window on a display: its items one under another, the one under the mouse (or
// chosen with Up and Down) highlighted; a click or Enter chooses it, a press outside or Escape
// dismisses the menu. It is drawn in the skin's colours "menu_background", "menu_frame",
// "menu_highlight", "menu_text" and "menu_text_disabled" (a light menu for those it lacks).
#pragma once

#include "SPopupWnd.h"

namespace SOUI {

class SMenu;

class SMenuPopup : public SPopupWnd {
 public:
  explicit SMenuPopup(SMenu& menu) : menu_(menu) {}
  // Opens with its top left at the screen point.
  bool OpenAt(HWND owner, POINT screen);

 protected:
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  void OnPaint(IRenderTarget* target) override;
  void OnDismiss() override;

 private:
  CRect ItemRect(int index) const;
  int ItemAt(const CPoint& point) const;
  // The next enabled item up or down from the highlighted one, round the ends.
  void MoveHighlight(int step);
  void Choose(int index);

  SMenu& menu_;
  int highlighted_ = -1;
};

}  // namespace SOUI
