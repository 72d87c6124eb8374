// The adapter of the list of the user's games: one item per game, ordered by order key (largest
// first), each with its icon, name, remembered region, buttons, busy animation and, for the
// game being accelerated, the live traffic figures. The accelerate, region, launch, stop and
// set-path buttons go to the main window through the m_on* functions, with the item's index;
// pin to top and delete are handled here.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/GameInfo.h"
#include "soui/CAutoRefPtr.h"
#include "soui/SAdapterBase.h"
#include "soui/SEvents.h"

class CMeGamelistAdapter : public SOUI::SAdapterBase {
 public:
  CMeGamelistAdapter() = default;

  int GetItemCount() override { return static_cast<int>(m_games.size()); }
  void BindItemView(int position, SOUI::SItemPanel* pItem, pugi::xml_node xmlTemplate) override;

  // Adds the game, or replaces the records of the game with its id, and sorts the list; `hint`
  // is -1 while the list is first filled (its first game is not sorted), else the tile index.
  void AddOrUpdate(GameInfo game, int hint);
  // The accelerated game's figures (ANSI texts); the caller refreshes the item.
  void SetTraffic(std::string up, std::string down, std::string ms);
  void SetIcon(int gameId, SOUI::IBitmap* bitmap);
  const std::vector<GameInfo>& Games() const { return m_games; }

  bool PinToTop(SOUI::EventCmd* args);
  void RemoveGame();

  std::function<void(int)> m_onConnect;
  std::function<void(int)> m_onRegion;
  std::function<void(int)> m_onLaunch;
  std::function<void(int)> m_onStop;
  std::function<void(int)> m_onSetPath;

 protected:
  ~CMeGamelistAdapter() override = default;

 private:
  bool OnConnectClick(SOUI::EventLButtonUp* args);
  bool OnRegionClick(SOUI::EventLButtonUp* args);
  bool OnLaunchClick(SOUI::EventLButtonUp* args);
  bool OnStopClick(SOUI::EventCmd* args);
  bool OnSetPathClick(SOUI::EventCmd* args);
  bool OnDeleteClick(SOUI::EventCmd* args);
  void SortByOrderKey();

  std::vector<GameInfo> m_games;
  std::map<int, GameInfo> m_gamesById;
  std::map<int, SOUI::CAutoRefPtr<SOUI::IBitmap>> m_icons;
  int m_deleteIndex = 0;
  int m_regionIndex = -1;
  std::string m_upText;
  std::string m_downText;
  std::string m_msText;
};
