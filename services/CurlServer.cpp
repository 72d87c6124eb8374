// The server lookup task: the acceleration server of a game's region.
#include <json/value.h>

#include "ApiReply.h"
#include "Curl.h"
#include "RequestMessages.h"
#include "app/CApp.h"
#include "events/EventGameServerlFinish.h"

namespace {

constexpr const char* kParseFailure = "数据解析失败";

void FireServerResult(int code, const std::string& message) {
  FireCodeMessageEvent<EventGameServerlFinish>(code, message);
}

}  // namespace

void Curl::ExecGetServerUserPass(std::string query, std::string regionId) { ReadServerUserPassReply(get(query)); }

void Curl::ReadServerUserPassReply(const std::string& body) {
  // No reply at all is told as the other requests tell it, where the box would stay empty.
  if (body.empty()) return FireServerResult(kServerLookupFailed, kNetworkFailure);
  Json::Value root;
  if (!ParseApiReply(body, root)) return FireServerResult(kServerLookupFailed, "");
  std::string message;
  if (!IsSuccessReply(root))
    return FireServerResult(kServerLookupFailed, ReadString(root, "msg", message) ? message : kParseFailure);
  Json::Value data;
  std::string server, port, id;
  if (!ReadMember(root, "data", data) || !ReadString(data, "server", server) || !ReadString(data, "port", port) ||
      !ReadString(data, "id", id))
    return FireServerResult(kServerLookupFailed, kParseFailure);
  CApp* app = CApp::GetInstance();
  app->SetServerId(id);
  app->SetServerAddress(server);
  app->SetServerPort(port);
  FireServerResult(kServerFound, "");
}
