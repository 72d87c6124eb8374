// The game-path dialog: the executable of one game, typed or chosen with the open-file dialog;
// "ok" stores it for the game and ends the dialog with IDOK.
#pragma once

#include "app/GameInfo.h"
#include "soui/SHostDialog.h"

class CSetProcess : public SOUI::SHostDialog {
 public:
  CSetProcess();
  ~CSetProcess() override = default;
  CSetProcess(const CSetProcess&) = delete;
  CSetProcess& operator=(const CSetProcess&) = delete;

  // The game whose path is set; set before DoModal.
  void SetGame(GameInfo game);

  BOOL HandleEvent(SOUI::EventArgs* args) override;
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  void ChooseExeFile();
  void OnOk();

 private:
  GameInfo m_game;
};
