// Who answers the kit's message boxes (its own and the system's) and popup menus. Without a
// presenter, and without a display, a box is answered at once with its default button and a
// menu is dismissed, both logged, so that a headless run never waits for nobody. Automation
// installs a presenter that reports the open boxes and menus and answers them on request.
#pragma once

#include <windows.h>

namespace SOUI {

class SMessageBoxImpl;
class SMenu;
class SHostDialog;

class IPopupPresenter {
 public:
  // The box is filled and about to run modally. True: the presenter answers it later (with
  // SMessageBoxImpl::Answer or a click on one of its buttons); false: the default button
  // answers it now.
  virtual bool PresentMessageBox(SMessageBoxImpl& box) = 0;
  virtual void OnMessageBoxClosed(SMessageBoxImpl& box, int result) = 0;
  // True: the presenter chooses an item (SMenu::Choose) or dismisses the menu later.
  virtual bool PresentMenu(SMenu& menu) = 0;
  virtual void OnMenuClosed(SMenu& menu, UINT chosen) = 0;
  // A modal dialog is about to run its loop: whatever opened it now waits for a person (or a
  // driver) to answer the dialog.
  virtual void OnModalDialogStarting(SHostDialog& dialog) {}

 protected:
  ~IPopupPresenter() = default;
};

// UI thread. Null removes the presenter.
void SetPopupPresenter(IPopupPresenter* presenter);
IPopupPresenter* GetPopupPresenter();

}  // namespace SOUI
