// The sign-in and SMS-code tasks.
#include <json/value.h>

#include "ApiReply.h"
#include "CApp.h"
#include "CINIConfig.h"
#include "Curl.h"
#include "EventGameLoginFinish.h"
#include "SessionSettings.h"
#include "TextConvert.h"

namespace {

constexpr const char* kNetworkFailure = "登录失败，请检查网络";
constexpr const char* kParseFailure = "登录失败,解析数据失败";

struct SignInReply {
  std::string jwt, id, expireTime;
  WebLinks links;
};

bool ReadWebLink(const Json::Value& websoft, const char* key, std::u16string& link) {
  std::string text;
  if (!ReadString(websoft, key, text)) return false;
  link = Utf8ToWide(text);
  return true;
}

bool ReadSignInReply(const Json::Value& data, SignInReply& reply) {
  Json::Value websoft;
  WebLinks& links = reply.links;
  return data.isObject() && ReadString(data, "jwt", reply.jwt) && ReadString(data, "id", reply.id) &&
         ReadString(data, "expiretime", reply.expireTime) && ReadMember(data, "websoft", websoft) &&
         ReadWebLink(websoft, "webhome", links.webhome) && ReadWebLink(websoft, "webbuy", links.webbuy) &&
         ReadWebLink(websoft, "vwebbuy", links.vwebbuy) && ReadWebLink(websoft, "webpclink", links.webpclink) &&
         ReadWebLink(websoft, "webkflink", links.webkflink) && ReadWebLink(websoft, "webwx", links.webwx) &&
         ReadWebLink(websoft, "webyoux", links.webyoux);
}

}  // namespace

// Every field is read before anything is stored, so a reply that fails halfway leaves the
// previous user's keys as they were instead of a mix of two sign-ins.
void Curl::ExecGamesLogin(std::string query) { ReadGamesLoginReply(get(query)); }

void Curl::ReadGamesLoginReply(const std::string& body) {
  if (body.empty()) return FireEventGameLoginFinish(-1, kNetworkFailure);
  Json::Value root;
  if (!ParseApiReply(body, root)) return FireEventGameLoginFinish(-1, kParseFailure);
  if (!IsSuccessReply(root)) {
    std::string message;
    return FireEventGameLoginFinish(-1, ReadString(root, "msg", message) ? message : kParseFailure);
  }
  SignInReply reply;
  Json::Value data;
  if (!ReadMember(root, "data", data) || !ReadSignInReply(data, reply)) return FireEventGameLoginFinish(-1, kParseFailure);
  {
    auto settingsLock = CINIConfig::getSingleton().Lock();
    CApp::GetInstance()->SetLoggedIn(true);
    SetToken(reply.jwt);
    SetUserId(reply.id);
    SetExpireTime(reply.expireTime);
    CApp::GetInstance()->SetWebLinks(reply.links);
  }
  FireEventGameLoginFinish(200, "");
}

void Curl::ExecGetCode(std::string query) { get(query); }
