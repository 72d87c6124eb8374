// The main window: the tabs with the home page, the user's games, all games and the recharge
// page, the sign-in display and the menu. It owns the session websocket, the traffic socket and
// the acceleration session, and it sees every result event of the other subsystems through the
// notify centre for its whole life.
//
// Its members live in four files: CMainDlg.cpp (set-up, sign-in, web views, menu, closing,
// timers, teardown), CMainDlgAcceleration.cpp (the item buttons and the results of the server
// lookup, the session and both sockets), CMainDlgCatalogue.cpp (tabs, categories, the all-games
// view, adding a game, the search, the recharge page, the service link) and
// CMainDlgMyGames.cpp (the list of the user's games).
#pragma once

#include <memory>
#include <string>

#include "accel/CConnect.h"
#include "app/GameInfo.h"
#include "services/CGettraffic.h"
#include "services/COlineAcc.h"
#include "soui/SHostWnd.h"
#include "soui/SNotifyCenter.h"
#include "soui/STabCtrl.h"
#include "soui/STabCtrlHeaderBinder.h"
#include "wke/wke_types.h"

class CAllGamelistAdapter;
class CMeGamelistAdapter;
class EventGameServerlFinish;
class EventGameConnectFinish;
class EventGameWxLogoFinish;
class EventlTrafficFinish;
namespace AccWs {
class EventlOlineAccFinish;
}
namespace SOUI {
class EventRENotify;
}

// The main window's timers, on its native window.
enum MainWindowTimer : UINT_PTR {
  HeartbeatTimer = 1001,   // {"type":0} every 30 s once the session socket has opened
  AccReportTimer = 1002,   // the keep-alive report every 120 s while a game is accelerated
};
constexpr UINT kHeartbeatPeriodMs = 30000;
constexpr UINT kAccReportPeriodMs = 120000;

// The commands of the menu "SMENU:menu_game".
enum MainMenuCommand : UINT {
  LogoutCommand = 1,
  ExitCommand = 6,
};

class CMainDlg : public SOUI::SHostWnd, public SOUI::TAutoEventMapReg<CMainDlg> {
 public:
  CMainDlg();
  ~CMainDlg() override;
  CMainDlg(const CMainDlg&) = delete;
  CMainDlg& operator=(const CMainDlg&) = delete;

  BOOL HandleEvent(SOUI::EventArgs* args) override;
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

  // The run is ended from outside (SIGINT, SIGTERM): a running or pending acceleration is
  // stopped through the session's own stop path, and this returns once it has ended.
  void StopBeforeRunEnds();

  // CMainDlg.cpp
  LRESULT OnInitDialog();
  void RefreshLoginState();
  void ShowLogin();
  void ShowWxLogin();
  void ReloadWebViews();
  void ShowGameMenu();
  void OnClose();
  void OnMenuCommand(UINT command);
  void OnTimer(UINT_PTR timerId);
  void OnWxLogoFinish(EventGameWxLogoFinish* event);
  void InitWebView();
  static jsValue OnJsOpenUrl(jsExecState state);

  // CMainDlgAcceleration.cpp
  void CallBack_Me_gamelistBtnClick(int item);
  void CallBack_Me_gamesAreBtnClick(int item);
  void OnLaunchGameClick(int item);
  void OnStopClick(int item);
  void OnSetGamePathClick(int item);
  void ChooseGamePath(GameInfo game);
  void OnGameServerFinish(EventGameServerlFinish* event);
  void OnGameConnectFinish(EventGameConnectFinish* event);
  void OnOnlineAccFinish(AccWs::EventlOlineAccFinish* event);
  void OnTrafficFinish(EventlTrafficFinish* event);
  // After the user's games were re-sorted (a game added): the accelerated look and the
  // session's item follow the game, found again by its id, and not the index it had.
  void FollowAcceleratedGame();

  // CMainDlgCatalogue.cpp
  void InitTabs();
  void InitAllGameList();
  void AddCategoryRadio(int index, int count, int categoryId, const std::u16string& name, bool checked);
  bool OnCategoryRadioClick(SOUI::EventArgs* args);
  void OnAllGameItemClick(int tile);
  void OnNotifyEditFun(SOUI::EventRENotify* args);
  void LoadRechargePage();
  void OpenServiceLink();

  // CMainDlgMyGames.cpp
  void InitMyGameList();

 private:
  // CMainDlgAcceleration.cpp
  // A copy of the game of item `item` of the user's games; false for an index outside the list.
  bool ItemGame(int item, GameInfo& game) const;
  void RefreshItem(int item);
  // The region dialog for the item's game; ca.data is written whatever it returns.
  void ChooseRegion(int item, GameInfo game);
  // ca.data and cagg.data from the application state; a failure goes to the trace log.
  void WriteRegionCache();
  void WriteGamePathCache();
  // The session has stopped (code 3, or stopped before the run ends): the idle state, no
  // figures, no traffic socket, the stop report when asked for, no keep-alive.
  void SessionEnded(bool reportStop);

  SOUI::STabCtrl* m_tabMain = nullptr;
  std::unique_ptr<SOUI::STabCtrlHeaderBinder> m_tabBinder;
  SOUI::CAutoRefPtr<CAllGamelistAdapter> m_allGamesAdapter;
  SOUI::CAutoRefPtr<CMeGamelistAdapter> m_myGamesAdapter;
  CGettraffic m_traffic;
  std::unique_ptr<CConnect> m_session;
  int m_accelItem = -1;
  std::unique_ptr<AccWs::COlineAcc> m_onlineAcc;
};

// Starts the executable at `path` (blanks and all: the path names one file), with no arguments,
// the client's environment and working folder; a failure is ignored.
void LaunchGameProcess(const std::u16string& path);
