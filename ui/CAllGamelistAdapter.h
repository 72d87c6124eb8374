// The adapter of the all-games tile view: one tile per game of the chosen category or of the
// last search, with the game's name and icon. A click on a tile goes to the main window, which
// adds that game to the user's games.
#pragma once

#include <functional>
#include <vector>

#include "app/GameInfo.h"
#include "soui/SAdapterBase.h"
#include "soui/SEvents.h"

class CAllGamelistAdapter : public SOUI::SAdapterBase {
 public:
  CAllGamelistAdapter() = default;

  int GetItemCount() override { return static_cast<int>(m_games.size()); }
  void BindItemView(int position, SOUI::SItemPanel* pItem, pugi::xml_node xmlTemplate) override;

  void SetCategoryId(int categoryId) { m_categoryId = categoryId; }
  int GetCategoryId() const { return m_categoryId; }
  void SetItemClick(std::function<void(int)> onClick) { m_onItemClick = std::move(onClick); }

  // Takes the games over and tells the views.
  void SetList(std::vector<GameInfo> games);
  // Takes the games over without a notice; the caller sends it.
  void AssignList(std::vector<GameInfo> games) { m_games = std::move(games); }
  // Empties the list and tells the views.
  void ClearList();
  const std::vector<GameInfo>& GetList() const { return m_games; }

 protected:
  ~CAllGamelistAdapter() override = default;

 private:
  bool OnItemClick(SOUI::EventItemPanelClick* args);

  int m_categoryId = 0;
  std::function<void(int)> m_onItemClick;
  std::vector<GameInfo> m_games;
};
