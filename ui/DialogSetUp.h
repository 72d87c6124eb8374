// The message handling of a dialog whose set-up, its OnInitDialog, runs at WM_INITDIALOG.
#pragma once

#include <winuser.h>

#include "soui/SHostDialog.h"

// The set-up first; then that message, as every other, goes on to the kit's dialog handling.
template <class Dialog>
BOOL ProcessSetUpDialogMessage(Dialog& dialog, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                               LRESULT& result) {
  if (message == WM_INITDIALOG) dialog.OnInitDialog();
  return dialog.SOUI::SHostDialog::ProcessWindowMessage(window, message, wParam, lParam, result);
}
