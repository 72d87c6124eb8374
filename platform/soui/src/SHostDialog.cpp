/*
 * Runs a host window as a modal dialog. DoModal creates and centres the window and sends
 * WM_INITDIALOG. RunModalLoop then disables the owner and runs the thread's message loop until
 * EndDialog sets ended_ or the window is gone. WM_CLOSE, Escape and the cancel or btn_close
 * command end with IDCANCEL; an IDOK command ends with IDOK.
 */
#include "soui/SHostDialog.h"

#include "soui/IPopupPresenter.h"
#include "soui/SApplication.h"
#include "soui/SMessageLoop.h"

namespace SOUI {

SHostDialog::SHostDialog(const std::u16string& layoutResId) : SHostWnd(layoutResId) {}

INT_PTR SHostDialog::DoModal(HWND owner) {
  ended_ = false;
  code_ = IDCANCEL;
  // A failed Create returns -1 without disabling the owner.
  if (!Create(owner)) return -1;
  CenterWindow();
  SendMessage(WM_INITDIALOG, 0, 0);
  return RunModalLoop(owner);
}

INT_PTR SHostDialog::RunModalLoop(HWND owner) {
  HWND window = m_hWnd;
  bool ownerWasEnabled = ::IsWindow(owner) && ::IsWindowEnabled(owner);
  if (ownerWasEnabled) ::EnableWindow(owner, FALSE);
  // A dialog ended during WM_INITDIALOG is never shown.
  if (!ended_) ShowWindow(SW_SHOW);
  running_ = true;
  if (IPopupPresenter* presenter = GetPopupPresenter()) presenter->OnModalDialogStarting(*this);
  SMessageLoop::ForCurrentThread().RunUntil([&] { return ended_ || !::IsWindow(window); });
  running_ = false;
  // The owner is re-enabled only if this loop disabled it and it still exists.
  if (ownerWasEnabled && ::IsWindow(owner)) {
    ::EnableWindow(owner, TRUE);
    ::SetActiveWindow(owner);
  }
  if (::IsWindow(window)) ::DestroyWindow(window);
  // A window destroyed without EndDialog yields IDCANCEL.
  return ended_ ? code_ : IDCANCEL;
}

void SHostDialog::EndDialog(INT_PTR code) {
  ended_ = true;
  code_ = code;
  // A dialog that runs as the application's main window ends the application's loop.
  SApplication* app = SApplication::getSingletonPtr();
  // Only a dialog that is the application's main window posts a quit; any other one ends when its
  // loop sees ended_.
  if (app && m_hWnd && app->GetMainWnd() == m_hWnd) ::PostQuitMessage(static_cast<int>(code));
}

BOOL SHostDialog::ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message == WM_CLOSE) {
    EndDialog(IDCANCEL);
    result = 0;
    return TRUE;
  }
  return SHostWnd::ProcessWindowMessage(window, message, wParam, lParam, result);
}

BOOL SHostDialog::OnHostKey(WPARAM key) {
  if (key != VK_ESCAPE) return SHostWnd::OnHostKey(key);
  SStackEvent<EventCmd> cancel(this);
  cancel.idFrom = IDCANCEL;
  // The synthetic command has no name, so only its IDCANCEL id matters to HandleEvent.
  cancel.nameFrom.clear();
  HandleEvent(&cancel);
  return TRUE;
}

BOOL SHostDialog::HandleEvent(EventArgs* args) {
  if (args->GetID() != EventCmd::EventID) return FALSE;
  if (args->nameFrom == u"btn_close" || args->idFrom == IDCANCEL) {
    EndDialog(IDCANCEL);
    return TRUE;
  }
  if (args->idFrom == IDOK) {
    EndDialog(IDOK);
    return TRUE;
  }
  return FALSE;
}

}  // namespace SOUI
