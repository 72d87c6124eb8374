// The region dialog: the game's regions as tiles, the remembered one checked; a click remembers
// the clicked region for the game and ends the dialog with IDOK.
#pragma once

#include <map>
#include <string>

#include "CAreAdapter.h"
#include "app/GameInfo.h"
#include "app/RegionInfo.h"
#include "soui/CAutoRefPtr.h"
#include "soui/SHostDialog.h"

class Care : public SOUI::SHostDialog {
 public:
  Care();
  ~Care() override;
  Care(const Care&) = delete;
  Care& operator=(const Care&) = delete;

  // The game whose regions are offered; set before DoModal.
  void SetGame(GameInfo game);

  BOOL HandleEvent(SOUI::EventArgs* args) override;
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  void OnInitDialog();
  void OnAreaSelected(int index);

 private:
  SOUI::CAutoRefPtr<CAreAdapter> m_adapter;
  std::map<std::u16string, RegionInfo> m_regionChoices;
  GameInfo m_game;
};
