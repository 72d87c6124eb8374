// The tiles of the region dialog: one per region of the game, the remembered one checked.
#pragma once

#include <functional>

#include "app/GameInfo.h"
#include "soui/SAdapterBase.h"
#include "soui/SItemPanel.h"

class CAreAdapter : public SOUI::SAdapterBase {
 public:
  CAreAdapter() = default;

  int GetItemCount() override { return static_cast<int>(m_game.regions.size()); }
  void BindItemView(int position, SOUI::SItemPanel* pItem, pugi::xml_node xmlTemplate) override;

  void SetGame(GameInfo game) { m_game = std::move(game); }
  void SetItemCallback(std::function<void(int)> callback) { m_itemCallback = std::move(callback); }

 protected:
  ~CAreAdapter() override = default;

 private:
  bool OnItemClick(SOUI::EventItemPanelClick* args);

  std::function<void(int)> m_itemCallback;
  GameInfo m_game;
};
