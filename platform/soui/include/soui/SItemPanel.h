// The panel of one item of a list or tile view. The mouse on it (or on anything inside it) fires
// the panel's events: click, double click, right click, hover and leave, with the mouse
// position in host-window coordinates.
#pragma once

#include "SWindow.h"

namespace SOUI {

class SItemViewBase;

class SItemPanel : public SWindow {
  SOUI_CLASS_NAME(SItemPanel, SWindow, u"itemPanel")
 public:
  SItemPanel();
  int GetItemIndex() const { return index_; }
  void SetItemIndex(int index) { index_ = index; }
  bool IsSelected() const;
  // From the host window: a mouse message on the panel or one of its children.
  void OnPanelMouse(UINT message, const CPoint& point);
  // From the keyboard: as a click on the panel's own corner, away from the buttons inside it,
  // which the keyboard does not press through the item.
  void Press();

 private:
  int index_ = -1;
};

}  // namespace SOUI
