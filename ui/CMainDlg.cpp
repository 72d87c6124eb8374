/*
 * Sets up the main window, switches its sign-in display between the signed-in and signed-out
 * looks, routes commands and the other subsystems' result events to their handlers, and tears the
 * window down. Control commands and result events arrive through HandleEvent, while native
 * messages (close, init, menu commands, timers) arrive through ProcessWindowMessage. CApp holds
 * the state these methods share: the signed-in flag, the current item and the acceleration state.
 * OnInitDialog resets that state, starts the session websocket loop and then builds the tabs, both
 * game lists and the home web view. Closing is refused while an acceleration runs.
 */
#include "CMainDlg.h"

#include <winuser.h>

#include "BSMessageBox.h"
#include "CAllGamelistAdapter.h"
#include "CLogin.h"
#include "CMeGamelistAdapter.h"
#include "Cwxlogin.h"
#include "ShellOpenUrl.h"
#include "ShowControl.h"
#include "app/CApp.h"
#include "app/ProcessUtils.h"
#include "app/SessionSettings.h"
#include "app/TextConvert.h"
#include "events/EventGameConnectFinish.h"
#include "events/EventGameServerlFinish.h"
#include "events/EventGameWxLogoFinish.h"
#include "events/EventlOlineAccFinish.h"
#include "events/EventlTrafficFinish.h"
#include "services/CWsPack.h"
#include "services/Curl.h"
#include "soui/SImageButton.h"
#include "soui/SImageWnd.h"
#include "soui/SLink.h"
#include "soui/SMenu.h"
#include "soui/SStatic.h"
#include "soui/SWkeApi.h"
#include "soui/SWkeWebkit.h"
#include "win32/web_address.h"

using namespace SOUI;

// Every control found by name below comes from this layout resource.
CMainDlg::CMainDlg() : SHostWnd(u"LAYOUT:XML_MAINWND") {}

CMainDlg::~CMainDlg() {
  // A session still held (a logout during an acceleration, a close while a start was pending)
  // is stopped and waited for before the companions go: its watchdog would start a new one.
  m_session.reset();
  EndCompanionsByName();
  // The session socket's loop is stopped before its object is destroyed. The adapters are
  // reference-counted, so assigning nullptr only drops this window's reference.
  if (m_onlineAcc) {
    m_onlineAcc->StopLoop();
    m_onlineAcc.reset();
  }
  m_traffic.StopLoop();
  m_myGamesAdapter = nullptr;
  m_allGamesAdapter = nullptr;
}

// Commands are matched by the sender's name. A matched name returns TRUE, so the base class never
// sees it, and an unknown name breaks out to SHostWnd. A result event is consumed only when
// HandleResultEvent reports it handled.
BOOL CMainDlg::HandleEvent(EventArgs* args) {
  switch (args->GetID()) {
    case EventCmd::EventID: {
      const std::u16string& sender = args->nameFrom;
      if (sender == u"btn_close") {
        OnClose();
      } else if (sender == u"btn_min") {
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE);
      } else if (sender == u"btn_max") {
        SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE);
      } else if (sender == u"btn_restore") {
        SendMessage(WM_SYSCOMMAND, SC_RESTORE);
      } else if (sender == u"login" || sender == u"hxlogo" || sender == u"cz_radio") {
        ShowLogin();
      } else if (sender == u"wxlogin") {
        ShowWxLogin();
      } else if (sender == u"refresh") {
        ReloadWebViews();
      } else if (sender == u"kflink") {
        OpenServiceLink();
      } else if (sender == u"more") {
        ShowGameMenu();
      } else {
        break;
      }
      return TRUE;
    }
    case EventRENotify::EventID:
      // Only notifications from the search box are taken. A notify from it that fails the cast is
      // still consumed.
      if (args->nameFrom != u"all_edit") break;
      if (auto* notify = sobj_cast<EventRENotify>(args)) OnNotifyEditFun(notify);
      return TRUE;
    case EventGameServerlFinish::EventID:
      if (HandleResultEvent(args, this, &CMainDlg::OnGameServerFinish)) return TRUE;
      break;
    case EventGameWxLogoFinish::EventID:
      if (HandleResultEvent(args, this, &CMainDlg::OnWxLogoFinish)) return TRUE;
      break;
    case EventlTrafficFinish::EventID:
      if (HandleResultEvent(args, this, &CMainDlg::OnTrafficFinish)) return TRUE;
      break;
    case AccWs::EventlOlineAccFinish::EventID:
      if (HandleResultEvent(args, this, &CMainDlg::OnOnlineAccFinish)) return TRUE;
      break;
    case EventGameConnectFinish::EventID:
      if (HandleResultEvent(args, this, &CMainDlg::OnGameConnectFinish)) return TRUE;
      break;
    default:
      break;
  }
  return SHostWnd::HandleEvent(args);
}

BOOL CMainDlg::ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_CLOSE:
      OnClose();
      result = 0;
      return TRUE;
    case WM_INITDIALOG:
      result = OnInitDialog();
      return TRUE;
    case WM_COMMAND:
      // A zero high word marks a menu command, which is sent to OnMenuCommand. Every WM_COMMAND is
      // consumed here either way.
      if (HIWORD(wParam) == 0) OnMenuCommand(LOWORD(wParam));
      result = 0;
      return TRUE;
    case WM_TIMER:
      OnTimer(static_cast<UINT_PTR>(wParam));
      break;  // the host window sees every timer too
    default:
      break;
  }
  return SHostWnd::ProcessWindowMessage(window, message, wParam, lParam, result);
}

LRESULT CMainDlg::OnInitDialog() {
  CApp* app = CApp::GetInstance();
  // A stored user id counts as a sign-in kept from an earlier run. The flag is set first because
  // RefreshLoginState reads it.
  if (!GetUserId().empty()) {
    app->SetLoggedIn(true);
    RefreshLoginState();
  } else {
    // The layout's own look stands for a first run nobody has signed in to.
    app->SetLoggedIn(false);
  }
  // -1 means that no item of the user's games is current. Nothing is accelerating when the window
  // opens.
  app->SetCurrentItem(-1);
  app->SetAccelerating(false);
  app->SetAccelState(ACCEL_IDLE);
  // The check keeps a second initialisation from starting another socket loop.
  if (!m_onlineAcc) {
    m_onlineAcc = std::make_unique<AccWs::COlineAcc>();
    m_onlineAcc->StartLoop();
  }
  InitTabs();
  InitMyGameList();
  InitAllGameList();
  InitWebView();
  return 0;
}

// Shows one of two looks, chosen by the app's signed-in flag. The signed-in look has the user name
// on the link, the expiry text, no WeChat button, an avatar download and the recharge page. The
// signed-out look undoes each of these.
void CMainDlg::RefreshLoginState() {
  if (CApp::GetInstance()->IsLoggedIn()) {
    ShowControl(FindChildByName2<SWindow>(u"tipbq"), false, kAsTheSkinDoes);
    ShowControl(FindChildByName2<SWindow>(u"dsf"), false, kAsTheSkinDoes);
    if (auto* login = FindChildByName2<SLink>(u"login")) login->SetWindowText(AnsiToWide(GetUserName()));
    if (auto* expiry = FindChildByName2<SStatic>(u"dqtishi")) {
      // The WeChat sign-in stores its texts in the ANSI code page, the phone sign-in in UTF-8.
      std::string text = GetExpireTime();
      // An empty stored WeChat logo is taken as a phone sign-in, so the expiry text is read as
      // UTF-8.
      expiry->SetWindowText(GetWxLogo().empty() ? Utf8ToWide(text) : AnsiToWide(text));
      ShowControl(expiry, true, kAsTheSkinDoes);
    }
    ShowControl(FindChildByName2<SImageButton>(u"wxlogin"), false, kAsTheSkinDoes);
    if (Curl* curl = Curl::getSingletonPtr()) curl->DownloadWxLogo();
    LoadRechargePage();
    return;
  }
  ShowControl(FindChildByName2<SWindow>(u"tipbq"), true, kAsTheSkinDoes);
  ShowControl(FindChildByName2<SWindow>(u"dsf"), true, kAsTheSkinDoes);
  if (auto* login = FindChildByName2<SLink>(u"login")) login->SetWindowText(u"登陆/注册");
  if (auto* expiry = FindChildByName2<SStatic>(u"dqtishi")) {
    expiry->SetWindowText(u"");
    ShowControl(expiry, false, kAsTheSkinDoes);
  }
  ShowControl(FindChildByName2<SImageButton>(u"wxlogin"), true, kAsTheSkinDoes);
  // Clearing the image removes the avatar of the user who signed out.
  if (auto* avatar = FindChildByName2<SImageWnd>(u"hxlogo")) avatar->SetImage(nullptr);
}

// Page 3 is the recharge page, the fourth radio bound in InitTabs.
void CMainDlg::ShowLogin() {
  if (CApp::GetInstance()->IsLoggedIn()) {
    if (m_tabMain) m_tabMain->SetCurSel(3);
    return;
  }
  CLogin login;
  // The dialog is modal, and only IDOK, returned after a successful login, refreshes the display.
  if (login.DoModal(m_hWnd) == IDOK) RefreshLoginState();
}

void CMainDlg::ShowWxLogin() {
  if (CApp::GetInstance()->IsLoggedIn()) return;
  Cwxlogin login;
  login.MakeOpenDialog();
  if (login.DoModal(m_hWnd) == IDOK) RefreshLoginState();
}

// A non-zero code, a missing avatar control or a missing image leaves the avatar as it was.
void CMainDlg::OnWxLogoFinish(EventGameWxLogoFinish* event) {
  if (event->code != 0) return;
  auto* avatar = FindChildByName2<SImageWnd>(u"hxlogo");
  if (!avatar || !event->image) return;
  avatar->SetImage(event->image);  // the control holds a reference of its own
  avatar->Invalidate();
  // The event's own reference is released and its pointer cleared, so the event no longer refers
  // to the image.
  event->image->Release();
  event->image = nullptr;
}

void CMainDlg::InitWebView() {
  auto* home = FindChildByName2<SWkeWebkit>(u"web_home");
  if (!home) return;
  // The JavaScript function is bound before the page's URL is set. It takes one argument.
  jsBindFunction("OnOpenUrl", &CMainDlg::OnJsOpenUrl, 1);
  home->SetAttribute(u"url", CApp::GetInstance()->GetWebLinks().webpclink);
  home->Invalidate();
}

// Reads the page's first argument as UTF-16 text.
jsValue CMainDlg::OnJsOpenUrl(jsExecState state) {
  std::u16string url = jsToStringW(state, jsArg(state, 0));
  // Whatever the page asks for, only a web address goes to the browser.
  if (win32::IsWebAddress(url)) ShellOpenUrl(url);
  return jsUndefined();
}

void CMainDlg::ReloadWebViews() {
  // Both the home and the recharge views are reloaded. A view missing from the layout, or one
  // without an engine view, is skipped.
  for (const char16_t* name : {u"web_home", u"web_cz"}) {
    auto* view = FindChildByName2<SWkeWebkit>(name);
    if (!view) continue;
    if (wkeWebView engineView = view->GetWebView()) wkeReload(engineView);
  }
}

void CMainDlg::ShowGameMenu() {
  SWindow* more = FindChildByName2<SImageButton>(u"more");
  if (!more) return;
  // The menu opens at the lower-left corner of the "more" button. The button's rectangle is
  // relative to the host's client area, so the corner is converted to screen coordinates.
  CRect rect = more->GetWindowRect();
  POINT corner{rect.left, rect.bottom};
  ClientToScreen(m_hWnd, &corner);
  SMenu menu;
  if (!menu.LoadMenu(u"SMENU:menu_game")) return;
  menu.TrackPopupMenu(0, corner.x, corner.y, m_hWnd, nullptr, 100);
}

void CMainDlg::OnMenuCommand(UINT command) {
  switch (command) {
    case LogoutCommand:
      // Each store saves sys.ini; the order is the one the sign-in requests read them in.
      SetUserName("");
      SetUserId("");
      SetExpireTime("");
      SetWxLogo("");
      SetToken("");
      CApp::GetInstance()->ClearSessionFlags();
      RefreshLoginState();
      break;
    // While accelerating, OnClose shows its notice and the window stays. Otherwise the posted
    // WM_CLOSE reaches OnClose through ProcessWindowMessage.
    case ExitCommand:
      if (CApp::GetInstance()->IsAccelerating())
        OnClose();  // the refusal
      else
        PostMessage(WM_CLOSE);
      break;
    default:
      break;
  }
}

// The close button, WM_CLOSE and the exit command all end here.
void CMainDlg::OnClose() {
  if (CApp::GetInstance()->IsAccelerating()) {
    BSMessageBox box;
    box.MessageBox(m_hWnd, u"正在加速器...", u"提示", MB_OK);
    return;
  }
  DestroyWindow();
}

// Without the session socket, timers do nothing. The heartbeat timer sends the heartbeat packet
// and the report timer sends the "running" report. Other ids are ignored here.
void CMainDlg::OnTimer(UINT_PTR timerId) {
  if (!m_onlineAcc) return;
  if (timerId == HeartbeatTimer)
    m_onlineAcc->SendText(CWsPack::GetWsHeartbeat());
  else if (timerId == AccReportTimer)
    m_onlineAcc->SendText(CWsPack::GetWsAccoline(kReportRunning));
}
