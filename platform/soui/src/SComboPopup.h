// A combo's drop-down on a display: the combo's own list view, moved into a popup window under
// the box while it is open and back into the combo when it closes.
#pragma once

#include "SPopupWnd.h"

namespace SOUI {

class SComboView;
class SListView;

class SComboPopup : public SPopupWnd {
 public:
  explicit SComboPopup(SComboView& combo) : combo_(combo) {}
  // Takes the list and shows it at the screen rectangle.
  bool OpenWith(SListView* list, HWND owner, const RECT& screen);
  // Gives the list back to the combo and hides the window (the object stays for the next time,
  // since the list's own click may be what closes it).
  void Close(SListView* list);

 protected:
  void OnDismiss() override;

 private:
  SComboView& combo_;
};

}  // namespace SOUI
