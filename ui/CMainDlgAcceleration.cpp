#include <windows.h>

#include "BSMessageBox.h"
#include "CMainDlg.h"
#include "CMeGamelistAdapter.h"
#include "CSetProcess.h"
#include "Care.h"
#include "app/CApp.h"
#include "app/TextConvert.h"
#include "app/TraceLog.h"
#include "events/EventGameConnectFinish.h"
#include "events/EventGameServerlFinish.h"
#include "events/EventlOlineAccFinish.h"
#include "events/EventlTrafficFinish.h"
#include "services/CWsPack.h"
#include "services/CacheFiles.h"
#include "services/Curl.h"
#include "soui/SLog.h"

namespace {

bool IsBusy(int state) { return state == ACCEL_SWITCHING || state == ACCEL_ACCELERATING; }

void ShowNotice(HWND owner, const std::string& utf8) {
  BSMessageBox box;
  box.MessageBox(owner, Utf8ToWide(utf8), u"提示", MB_OK);
}

}  // namespace

bool CMainDlg::ItemGame(int item, GameInfo& game) const {
  if (item < 0 || !m_myGamesAdapter) return false;
  const std::vector<GameInfo>& games = m_myGamesAdapter->Games();
  if (item >= static_cast<int>(games.size())) return false;
  game = games[item];
  return true;
}

void CMainDlg::RefreshItem(int item) {
  if (m_myGamesAdapter && item >= 0) m_myGamesAdapter->notifyItemDataChanged(item);
}

void CMainDlg::FollowAcceleratedGame() {
  if (!m_myGamesAdapter || m_accelItem < 0) return;
  CApp* app = CApp::GetInstance();
  const int gameId = app->GetCurrentGame().id;
  const std::vector<GameInfo>& games = m_myGamesAdapter->Games();
  for (int index = 0; index < static_cast<int>(games.size()); ++index) {
    if (games[index].id != gameId) continue;
    // The current item moves with the game only while it names that game's item.
    if (app->GetCurrentItem() == m_accelItem) app->SetCurrentItem(index);
    m_accelItem = index;
    return;
  }
}

void CMainDlg::WriteRegionCache() {
  std::string text;
  if (!WriteRegionChoices(RegionCachePath(), CApp::GetInstance()->GetRegionChoices(), &text))
    CTraceLog::GetInstance()->Trace(TRACE_ERROR, "ca.data cannot be written: the regions chosen hold for this run only");
  SLOGFMTI("%s", text.c_str());
}

void CMainDlg::WriteGamePathCache() {
  if (!WriteGamePaths(GamePathCachePath(), CApp::GetInstance()->GetGamePaths()))
    CTraceLog::GetInstance()->Trace(TRACE_ERROR, "cagg.data cannot be written: the game paths chosen hold for this run only");
}

void CMainDlg::CallBack_Me_gamelistBtnClick(int item) {
  CApp* app = CApp::GetInstance();
  GameInfo game;
  if (IsBusy(app->GetAccelState()) || !ItemGame(item, game)) return;
  app->SetCurrentItem(item);
  if (!app->IsLoggedIn()) {
    // The user presses again once signed in.
    ShowLogin();
    return;
  }
  m_accelItem = item;
  app->SetCurrentGame(game);
  const std::map<std::u16string, RegionInfo> choices = app->GetRegionChoices();
  auto choice = choices.find(game.name);
  const int regionId = choice == choices.end() ? 0 : choice->second.id;
  if (regionId > 0) {
    app->SetAccelState(ACCEL_SWITCHING);
    RefreshItem(item);
    if (Curl* curl = Curl::getSingletonPtr()) curl->GetServerUserPass(std::to_string(regionId));
    return;
  }
  // No region yet: the choice is made now, the acceleration starts with the next press.
  ChooseRegion(item, game);
}

void CMainDlg::CallBack_Me_gamesAreBtnClick(int item) {
  CApp* app = CApp::GetInstance();
  GameInfo game;
  if (IsBusy(app->GetAccelState()) || !ItemGame(item, game)) return;
  app->SetCurrentItem(item);
  ChooseRegion(item, game);
}

void CMainDlg::ChooseRegion(int item, GameInfo game) {
  Care dialog;
  dialog.SetGame(std::move(game));
  if (dialog.DoModal(m_hWnd) == IDOK) RefreshItem(item);
  // Also after a cancel: the file then holds the map as it stands.
  WriteRegionCache();
}

void CMainDlg::OnLaunchGameClick(int item) {
  CApp* app = CApp::GetInstance();
  GameInfo game;
  if (!app->IsAccelerating() || !ItemGame(item, game)) return;
  app->SetCurrentItem(item);
  const std::map<int, GamePathInfo> paths = app->GetGamePaths();
  auto path = paths.find(game.id);
  if (path != paths.end() && !path->second.path.empty())
    LaunchGameProcess(path->second.path);
  else
    ChooseGamePath(game);  // the next press starts the game
}

void CMainDlg::OnSetGamePathClick(int item) {
  CApp* app = CApp::GetInstance();
  GameInfo game;
  if (!app->IsAccelerating() || !ItemGame(item, game)) return;
  app->SetCurrentItem(item);
  ChooseGamePath(game);
}

void CMainDlg::ChooseGamePath(GameInfo game) {
  CSetProcess dialog;
  dialog.SetGame(game);
  if (dialog.DoModal(m_hWnd) == IDOK) WriteGamePathCache();
}

void CMainDlg::OnStopClick(int item) {
  if (item < 0) return;
  CApp* app = CApp::GetInstance();
  m_accelItem = item;
  app->SetCurrentItem(item);
  app->SetAccelState(ACCEL_SWITCHING);
  RefreshItem(item);
  // The session ends its work and reports kSessionDisconnected.
  if (m_session) m_session->RequestStop();
}

void CMainDlg::OnGameServerFinish(EventGameServerlFinish* event) {
  if (event->code != kServerFound) {
    CApp::GetInstance()->SetAccelState(ACCEL_IDLE);
    if (m_myGamesAdapter) m_myGamesAdapter->notifyDataSetChanged();
    ShowNotice(m_hWnd, event->message);
    return;
  }
  if (m_session) return;
  m_session = std::make_unique<CConnect>();
  m_session->RequestConnect();
}

void CMainDlg::OnGameConnectFinish(EventGameConnectFinish* event) {
  CApp* app = CApp::GetInstance();
  switch (event->code) {
    case kSessionConnected:
      SLOGFMTI("加速完成");
      app->SetAccelState(ACCEL_ACCELERATING);
      app->SetAccelerating(true);
      FollowAcceleratedGame();
      RefreshItem(m_accelItem);
      if (m_session) {
        m_traffic.SetHost(m_session->HttpAddress());
        m_traffic.StartLoop();
      }
      if (m_onlineAcc) m_onlineAcc->SendText(CWsPack::GetWsAccoline(kReportStarted));
      SetTimer(AccReportTimer, kAccReportPeriodMs);
      break;
    case kSessionFailed:
      // A session that had connected and then lost its driver ends as a stopped one does (its
      // figures, reports and timer go) before it shows as failed.
      if (app->IsAccelerating()) SessionEnded(true);
      app->SetAccelState(ACCEL_IDLE);
      FollowAcceleratedGame();
      RefreshItem(m_accelItem);
      m_session.reset();
      ShowNotice(m_hWnd, event->message);
      break;
    case kSessionDisconnected:
      SessionEnded(true);
      break;
    default:
      break;
  }
}

void CMainDlg::SessionEnded(bool reportStop) {
  CApp* app = CApp::GetInstance();
  app->SetAccelState(ACCEL_STOPPED);
  app->SetAccelerating(false);
  SLOGFMTI("加速停止");
  // The figures of the session that ended are not those of the next one.
  if (m_myGamesAdapter) m_myGamesAdapter->SetTraffic("", "", "");
  FollowAcceleratedGame();
  RefreshItem(m_accelItem);
  m_traffic.StopLoop();
  if (reportStop && m_onlineAcc) m_onlineAcc->SendText(CWsPack::GetWsAccoline(kReportStopped));
  KillTimer(AccReportTimer);
  m_session.reset();
}

void CMainDlg::StopBeforeRunEnds() {
  if (!m_session) return;
  // A start report went out only once the session had connected.
  const bool accelerating = CApp::GetInstance()->IsAccelerating();
  m_session->RequestStop();
  // The destructor waits for the session's task to end its stop: the redirect is removed and
  // the companion ended before the run goes on to its shutdown.
  m_session.reset();
  SessionEnded(accelerating);
}

void CMainDlg::OnOnlineAccFinish(AccWs::EventlOlineAccFinish* event) {
  switch (event->code) {
    case AccWs::kSocketOpened:
      SetTimer(HeartbeatTimer, kHeartbeatPeriodMs);  // the same id replaces a running one
      break;
    case AccWs::kSocketRemoteStop:
      // The state follows with the session's kSessionDisconnected.
      if (CApp::GetInstance()->IsAccelerating() && m_session) m_session->RequestStop();
      break;
    default:
      break;
  }
}

void CMainDlg::OnTrafficFinish(EventlTrafficFinish* event) {
  // Figures that arrive after the session has gone belong to none.
  if (!m_myGamesAdapter || !m_session) return;
  m_myGamesAdapter->SetTraffic(event->up, event->down, event->ms);
  FollowAcceleratedGame();
  RefreshItem(m_accelItem);
}
void LaunchGameProcess(const std::u16string& path) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // The path is the program itself, not a command line: blanks in it name that one file.
  if (!CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return;
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
}
