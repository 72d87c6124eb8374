// The request methods: UI thread, build the query and post the task; no network here.
#include "ApiQuery.h"
#include "Curl.h"
#include "app/CINIConfig.h"
#include "app/SessionSettings.h"

namespace {

// Fixed values sent as the login's uuid and, with the update check, as adminid.
constexpr const char* kUuid = "1111111111";
constexpr const char* kAdminId = "171";

}  // namespace

void Curl::GamesLogin(std::string phone, std::string code) {
  // sys.ini is reloaded first; then the phone number becomes the user name before the task is
  // queued.
  CINIConfig::getSingleton().Load();
  ApiQuery query("App.Jorvick.GamesLogin");
  SetUserName(phone);
  query.Add("uuid", kUuid);
  query.Add("iphone", phone);
  query.Add("code", code);
  query.Add("adminid", kAdminId);
  query.Add("userfrom", "1");
  // The query text is built here on the UI thread; the blocking request and its reply handling run
  // later on a task loop.
  PostTask(SOUI::SFunctor1<Curl, std::string>(this, &Curl::ExecGamesLogin, query.Text()));
}

void Curl::GetCode(std::string number) {
  CINIConfig::getSingleton().Load();
  ApiQuery query("App.Jorvick.getcode");
  SetUserName(number);
  query.Add("mobile", number);
  PostTask(SOUI::SFunctor1<Curl, std::string>(this, &Curl::ExecGetCode, query.Text()));
}

void Curl::GetServerUserPass(std::string regionId) {
  ApiQuery query("Jorvick.GetServerUserPass");
  // The stored user id goes in as the token parameter.
  query.Add("token", GetUserId());
  query.Add("cateid", regionId);
  PostTask(SOUI::SFunctor2<Curl, std::string, std::string>(this, &Curl::ExecGetServerUserPass, query.Text(), regionId));
}

void Curl::GetData() {
  // The catalogue request carries no parameters beyond the method name.
  PostTask(SOUI::SFunctor1<Curl, std::string>(this, &Curl::ExecGetData, ApiQuery("Jorvick.GetData").Text()));
}

void Curl::AppUpdate() {
  ApiQuery query("Client.appupdate");
  query.Add("adminid", kAdminId);
  query.Add("userfrom", "2");
  PostTask(SOUI::SFunctor1<Curl, std::string>(this, &Curl::ExecAppUpdate, query.Text()));
}

void Curl::DownloadWxLogo() {
  std::string address = GetWxLogo();
  // With no stored avatar address nothing is posted, so no avatar event fires.
  if (address.empty()) return;
  PostTask(SOUI::SFunctor1<Curl, std::string>(this, &Curl::ExecDownloadWxLogo, address));
}
