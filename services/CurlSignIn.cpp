// The sign-in and SMS-code tasks.
#include <json/value.h>

#include "ApiReply.h"
#include "Curl.h"
#include "app/CApp.h"
#include "app/CINIConfig.h"
#include "app/SessionSettings.h"
#include "app/TextConvert.h"
#include "events/EventGameLoginFinish.h"

namespace {

// The texts the sign-in event carries for an empty reply and for one that does not parse.
constexpr const char* kNetworkFailure = "登录失败，请检查网络";
constexpr const char* kParseFailure = "登录失败,解析数据失败";

// Holds every field a sign-in reply carries, so the reply can be checked whole before anything is
// stored.
struct SignInReply {
  std::string jwt, id, expireTime;
  WebLinks links;
};

bool ReadSignInReply(const Json::Value& data, SignInReply& reply) {
  Json::Value websoft;
  WebLinks& links = reply.links;
  // Every member must read, in this order, or the sign-in fails; vwebbuy is read only here, not by
  // the catalogue's web links.
  return data.isObject() && ReadString(data, "jwt", reply.jwt) && ReadString(data, "id", reply.id) &&
         ReadString(data, "expiretime", reply.expireTime) && ReadMember(data, "websoft", websoft) &&
         ReadWideString(websoft, "webhome", links.webhome) && ReadWideString(websoft, "webbuy", links.webbuy) &&
         ReadWideString(websoft, "vwebbuy", links.vwebbuy) && ReadWideString(websoft, "webpclink", links.webpclink) &&
         ReadWideString(websoft, "webkflink", links.webkflink) && ReadWideString(websoft, "webwx", links.webwx) &&
         ReadWideString(websoft, "webyoux", links.webyoux);
}

}  // namespace

// Every field is read before anything is stored, so a reply that fails halfway leaves the
// previous user's keys as they were instead of a mix of two sign-ins.
void Curl::ExecGamesLogin(std::string query) { ReadGamesLoginReply(get(query)); }

void Curl::ReadGamesLoginReply(const std::string& body) {
  if (body.empty()) return FireEventGameLoginFinish(kSignInFailed, kNetworkFailure);
  Json::Value root;
  if (!ParseApiReply(body, root)) return FireEventGameLoginFinish(kSignInFailed, kParseFailure);
  if (!IsSuccessReply(root)) {
    std::string message;
    // The service's msg is passed on when it reads; otherwise the generic parse failure is used.
    return FireEventGameLoginFinish(kSignInFailed, ReadString(root, "msg", message) ? message : kParseFailure);
  }
  SignInReply reply;
  Json::Value data;
  if (!ReadMember(root, "data", data) || !ReadSignInReply(data, reply)) return FireEventGameLoginFinish(kSignInFailed, kParseFailure);
  {
    // The settings lock is held across all the stores, so a reader that takes the same lock sees
    // the whole sign-in or none of it.
    auto settingsLock = CINIConfig::getSingleton().Lock();
    CApp::GetInstance()->SetLoggedIn(true);
    SetToken(reply.jwt);
    SetUserId(reply.id);
    SetExpireTime(reply.expireTime);
    CApp::GetInstance()->SetWebLinks(reply.links);
  }
  // The success event fires only after the lock is released.
  FireEventGameLoginFinish(kSignedIn, "");
}

// The reply body is discarded and no result event fires for this request.
void Curl::ExecGetCode(std::string query) { get(query); }
