// A modal dialog: DoModal creates the window, sends it WM_INITDIALOG, disables its owner and
// runs the message loop until EndDialog (or until the window is destroyed, by its owner going
// away for one, or PostQuitMessage ends every loop). A dialog that is the main window of
// SApplication::Run ends that loop with EndDialog's code. Its default rules: a command from "btn_close" or WM_CLOSE ends it with
// IDCANCEL, a command from the control id 1 with IDOK and from id 2 with IDCANCEL. Escape is the
// command IDCANCEL, as the dialog manager of Windows sends it; Enter clicks the default button.
#pragma once

#include "SHostWnd.h"

namespace SOUI {

class SHostDialog : public SHostWnd {
  SOUI_CLASS_NAME(SHostDialog, SHostWnd, u"hostdialog")
 public:
  explicit SHostDialog(const std::u16string& layoutResId = u"");

  // The code given to EndDialog; IDCANCEL when the window was destroyed without one, -1 when it
  // could not be created.
  INT_PTR DoModal(HWND owner = nullptr);
  void EndDialog(INT_PTR code);
  bool IsModalRunning() const { return running_; }

  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  BOOL HandleEvent(EventArgs* args) override;

 protected:
  BOOL OnHostKey(WPARAM key) override;
  // Runs the loop for a window created already; destroys it afterwards.
  INT_PTR RunModalLoop(HWND owner);

 private:
  bool ended_ = false;
  bool running_ = false;
  INT_PTR code_ = IDCANCEL;
};

}  // namespace SOUI
