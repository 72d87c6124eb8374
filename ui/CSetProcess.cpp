/*
 * Shows a dialog for one game's executable path. The "setpth" command opens the system's open-file
 * chooser and writes the chosen path into the pth_edit box. The "ok" command stores the box's text
 * as the game's path in the app and ends the dialog; SetGame must come first, since the path is
 * stored under m_game.id.
 */
#include "CSetProcess.h"

#include <commdlg.h>

#include "app/CApp.h"
#include "soui/SEdit.h"

namespace {

// The record as laid out for 32-bit Windows, which is what the chooser is asked with.
constexpr DWORD kOpenFileNameRecordSize = 88;
constexpr DWORD kFileBufferChars = 260;
constexpr DWORD kFileTitleBufferChars = 256;
// Two description/pattern pairs, ended by a double null.
constexpr char16_t kExeFilter[] = u"gif files(*.exe)\0*.exe\0All files (*.*)\0*.*\0";

}  // namespace

CSetProcess::CSetProcess() : SOUI::SHostDialog(u"LAYOUT:xml_setupprocess") {}

void CSetProcess::SetGame(GameInfo game) { m_game = std::move(game); }

BOOL CSetProcess::ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  return SOUI::SHostDialog::ProcessWindowMessage(window, message, wParam, lParam, result);
}

BOOL CSetProcess::HandleEvent(SOUI::EventArgs* args) {
  // Only command events from "ok" and "setpth" are taken here; every other event goes to the
  // dialog base.
  if (args->GetID() == SOUI::EventCmd::EventID) {
    if (args->nameFrom == u"ok") {
      OnOk();
      return TRUE;
    }
    if (args->nameFrom == u"setpth") {
      ChooseExeFile();
      return TRUE;
    }
  }
  return SOUI::SHostDialog::HandleEvent(args);
}

void CSetProcess::ChooseExeFile() {
  // Zeroed buffers start the chooser with no file name.
  char16_t file[kFileBufferChars] = {};
  char16_t title[kFileTitleBufferChars] = {};
  OPENFILENAMEW record = {};
  record.lStructSize = kOpenFileNameRecordSize;
  record.hwndOwner = ::GetActiveWindow();
  record.lpstrFilter = kExeFilter;
  record.lpstrFile = file;
  record.nMaxFile = kFileBufferChars;
  record.lpstrFileTitle = title;
  record.nMaxFileTitle = kFileTitleBufferChars;
  record.lpstrDefExt = u"exe";
  // No hook procedure is given, so the hook flag is not asked for either.
  record.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_EXPLORER | OFN_ENABLESIZING;
  // On cancel or failure the edit box is left unchanged.
  if (GetOpenFileNameW(&record) != 1) return;
  if (auto* edit = FindChildByName2<SOUI::SEdit>(u"pth_edit")) {
    edit->SetWindowText(file);
    edit->Invalidate();
  }
}

void CSetProcess::OnOk() {
  auto* edit = FindChildByName2<SOUI::SEdit>(u"pth_edit");
  CApp* app = CApp::GetInstance();
  if (edit && app) {
    // The whole map is copied, changed for this game and stored back, so other games' paths stay
    // and a new path for this game replaces the old one.
    std::map<int, GamePathInfo> paths = app->GetGamePaths();
    paths[m_game.id] = GamePathInfo{m_game.id, edit->GetWindowText()};
    app->SetGamePaths(std::move(paths));
  }
  // The dialog ends with IDOK even when the edit box or the app is missing and nothing was stored.
  EndDialog(IDOK);
}
