/*
 * Signs the user in through the service's WeChat login page shown in a web view. OnInitDialog
 * binds the page function "onlogin" and loads the page; when the page calls it, OnJsLogin checks
 * that the caller is this dialog's view at the API host's origin, reads the JSON answer in full
 * and only then stores the sign-in and ends the dialog. The static entry point finds its dialog
 * through g_openDialog, which tracks the dialog constructed or marked last.
 */
#include "Cwxlogin.h"

#include <json/value.h>

#include "DialogSetUp.h"
#include "app/CApp.h"
#include "app/CINIConfig.h"
#include "app/SessionSettings.h"
#include "app/TextConvert.h"
#include "app/TraceLog.h"
#include "services/ApiReply.h"
#include "services/ServiceSettings.h"
#include "soui/SString.h"
#include "soui/SWkeWebkit.h"

namespace {

// Set by the constructor and MakeOpenDialog; the destructor clears it only while it still points
// at the dialog being destroyed, so destroying an older dialog does not clear a newer one.
Cwxlogin* g_openDialog = nullptr;

constexpr char16_t kPageName[] = u"wxlogin.php";

// Scheme, host and port of an absolute URL, lower-cased, the port filled in for http and https;
// empty for text that is no absolute URL.
std::u16string OriginOf(const std::u16string& url) {
  size_t schemeEnd = url.find(u"://");
  // Text with no "://", or with an empty scheme, gives no origin.
  if (schemeEnd == std::u16string::npos || schemeEnd == 0) return {};
  std::u16string scheme = SOUI::StrLowerAscii(url.substr(0, schemeEnd));
  size_t authorityStart = schemeEnd + 3;
  // With no path, query or fragment the end is npos, and substr then takes the rest of the text.
  size_t authorityEnd = url.find_first_of(u"/?#", authorityStart);
  std::u16string authority = SOUI::StrLowerAscii(url.substr(authorityStart, authorityEnd - authorityStart));
  // Credentials before the host would let "http://api.host@elsewhere/" pass for the API host.
  if (authority.empty() || authority.find(u'@') != std::u16string::npos) return {};
  size_t portStart = authority.rfind(u':');
  bool bracketed = authority.front() == u'[';
  if (portStart == std::u16string::npos || (bracketed && portStart < authority.find(u']'))) {
    if (scheme == u"http") authority += u":80";
    else if (scheme == u"https") authority += u":443";
  }
  return scheme + u"://" + authority;
}

// Only the open dialog's own view, showing a page of the API host, may sign the user in: the
// binding is the engine's, so every page in every view can call it.
bool CalledByLoginPage(jsExecState state) {
  Cwxlogin* dialog = Cwxlogin::OpenDialog();
  if (!dialog) return false;
  auto* view = dialog->FindChildByName2<SOUI::SWkeWebkit>(u"wxbview");
  wkeWebView caller = jsGetWebView(state);
  if (!view || !caller || view->GetWebView() != caller) return false;
  std::u16string origin = OriginOf(wkeGetURLW(caller));
  // An empty origin never matches, even when the page URL gives none either.
  return !origin.empty() && origin == OriginOf(Cwxlogin::PageUrl());
}

struct WxSignIn {
  std::string jwt, id, nickname, headImageUrl, expireTime;
  WebLinks links;
};

// Every member the sign-in stores, read before anything is stored.
bool ReadWxSignIn(const Json::Value& root, WxSignIn& signIn) {
  Json::Value data, wx, websoft;
  WebLinks& links = signIn.links;
  // The chain stops at the first missing or wrongly typed member; signIn may then be partly
  // filled, but the caller stores nothing.
  return IsSuccessReply(root) && ReadMember(root, "data", data) && data.isObject() &&
         ReadString(data, "jwt", signIn.jwt) && ReadString(data, "id", signIn.id) && ReadMember(data, "wx", wx) &&
         wx.isObject() && ReadString(wx, "nickname", signIn.nickname) &&
         ReadString(wx, "headimgurl", signIn.headImageUrl) && ReadString(data, "expiretime", signIn.expireTime) &&
         ReadMember(data, "websoft", websoft) && websoft.isObject() && ReadWideString(websoft, "webhome", links.webhome) &&
         ReadWideString(websoft, "webbuy", links.webbuy) && ReadWideString(websoft, "vwebbuy", links.vwebbuy) &&
         ReadWideString(websoft, "webkflink", links.webkflink) && ReadWideString(websoft, "webwx", links.webwx) &&
         ReadWideString(websoft, "webyoux", links.webyoux);
}

void StoreWxSignIn(WxSignIn signIn) {
  CApp* app = CApp::GetInstance();
  // The lock object is held until the function returns, so every setter below runs under it.
  auto settingsLock = CINIConfig::getSingleton().Lock();
  // The answer carries no home page: the one the main window shows stays.
  signIn.links.webpclink = app->GetWebLinks().webpclink;
  app->SetLoggedIn(true);
  SetToken(signIn.jwt);
  SetUserId(signIn.id);
  SetUserName(signIn.nickname);
  SetWxLogo(signIn.headImageUrl);
  SetExpireTime(signIn.expireTime);
  app->SetWebLinks(signIn.links);
}

}  // namespace

Cwxlogin::Cwxlogin() : SOUI::SHostDialog(u"LAYOUT:xml_wx") { g_openDialog = this; }

Cwxlogin::~Cwxlogin() {
  if (g_openDialog == this) g_openDialog = nullptr;
}

void Cwxlogin::MakeOpenDialog() { g_openDialog = this; }

Cwxlogin* Cwxlogin::OpenDialog() { return g_openDialog; }

std::u16string Cwxlogin::PageUrl() { return AnsiToWide(GetServiceSettings().apiBaseUrl) + kPageName; }

BOOL Cwxlogin::ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  return ProcessSetUpDialogMessage(*this, window, message, wParam, lParam, result);
}

BOOL Cwxlogin::HandleEvent(SOUI::EventArgs* args) { return SOUI::SHostDialog::HandleEvent(args); }

LRESULT Cwxlogin::OnInitDialog() {
  auto* view = FindChildByName2<SOUI::SWkeWebkit>(u"wxbview");
  if (!view) return 0;
  // The binding is made before the page is loaded, so the page can call onlogin as soon as it
  // runs; the 1 is the function's argument count.
  jsBindFunction("onlogin", &Cwxlogin::OnJsLogin, 1);
  view->SetAttribute(u"url", PageUrl());
  view->Invalidate();
  return 0;
}

jsValue Cwxlogin::OnJsLogin(jsExecState state) {
  // The caller is checked before the argument is read, so a refused call parses nothing.
  if (!CalledByLoginPage(state)) {
    CTraceLog::GetInstance()->Trace(TRACE_WARNING, "onlogin: refused a call from a page other than the WeChat login");
    return jsUndefined();
  }
  // The first argument is taken as text and converted to ANSI before it is parsed as JSON.
  std::string text = WideToAnsi(jsToStringW(state, jsArg(state, 0)));
  Json::Value root;
  WxSignIn signIn;
  if (!ParseApiReply(text, root) || !ReadWxSignIn(root, signIn)) {
    CTraceLog::GetInstance()->Trace(TRACE_WARNING, "onlogin: the answer is no complete sign-in; nothing stored");
    return jsUndefined();
  }
  StoreWxSignIn(std::move(signIn));
  // The sign-in is stored before the dialog ends; every path returns undefined, so the page cannot
  // tell success from refusal.
  if (Cwxlogin* dialog = OpenDialog()) dialog->EndDialog(IDOK);
  return jsUndefined();
}
