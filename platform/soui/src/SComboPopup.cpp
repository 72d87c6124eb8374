/*
 * Moves a combo's list view between the combo and a popup window. OpenWith creates the popup once,
 * moves the list into it and shows it. Close returns the list to the combo before destroying the
 * native window, and a dismissal calls the combo's CloseUp.
 */
#include "SComboPopup.h"

#include "soui/SComboView.h"

namespace SOUI {

bool SComboPopup::OpenWith(SListView* list, HWND owner, const RECT& screen) {
  if (!IsWindow() && !Create(owner, screen.left, screen.top, screen.right - screen.left, screen.bottom - screen.top))
    return false;
  list->GetParent()->DetachChild(list);
  InsertChild(list);
  list->SetVisible(TRUE, TRUE);
  return Open(owner, screen);
}

void SComboPopup::Close(SListView* list) {
  if (list->GetParent() == this) {
    DetachChild(list);
    combo_.InsertChild(list);
  }
  if (IsWindow()) DestroyWindow();
}

void SComboPopup::OnDismiss() { combo_.CloseUp(); }

}  // namespace SOUI
