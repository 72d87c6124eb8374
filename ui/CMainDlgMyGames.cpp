/*
 * Creates the adapter of the user's games list, wires its five per-item buttons to the
 * acceleration handlers, and fills it from the app's stored games.
 */
#include "CMainDlg.h"
#include "CMeGamelistAdapter.h"
#include "app/CApp.h"
#include "soui/SListView.h"

void CMainDlg::InitMyGameList() {
  auto* list = FindChildByName2<SOUI::SListView>(u"me_gamelist");
  // Without the list control no adapter is made, and m_myGamesAdapter stays null, which every
  // handler checks.
  if (!list) return;
  SOUI::CAutoRefPtr<CMeGamelistAdapter> adapter;
  adapter.Attach(new CMeGamelistAdapter);
  m_myGamesAdapter = adapter;
  adapter->m_onConnect = [this](int item) { CallBack_Me_gamelistBtnClick(item); };
  adapter->m_onRegion = [this](int item) { CallBack_Me_gamesAreBtnClick(item); };
  adapter->m_onLaunch = [this](int item) { OnLaunchGameClick(item); };
  adapter->m_onStop = [this](int item) { OnStopClick(item); };
  adapter->m_onSetPath = [this](int item) { OnSetGamePathClick(item); };
  list->SetAdapter(adapter);
  // Stored games go through AddOrUpdate, the same path a tile click uses.
  for (GameInfo& game : CApp::GetInstance()->GetMyGames()) adapter->AddOrUpdate(std::move(game), -1);
}
