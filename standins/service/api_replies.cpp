#include "api_replies.h"

namespace backend {
namespace {

nlohmann::json Success(nlohmann::json data, const std::string& message = "") {
  return {{"ret", 200}, {"data", std::move(data)}, {"msg", message}};
}

nlohmann::json Failure(int ret, const std::string& message) {
  return {{"ret", ret}, {"data", nlohmann::json::object()}, {"msg", message}};
}

// The name of the first of `keys` the query lacks, or empty when it has them all.
std::string MissingParameter(const Query& query, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (!query.Find(key)) return key;
  }
  return {};
}

nlohmann::json MissingParameterReply(const std::string& key) {
  return Failure(400, "非法请求：缺少必要参数" + key);
}

}  // namespace

nlohmann::json ApiReplies::Answer(const std::string& service, const Query& query, const std::string& base) const {
  if (service == "App.Jorvick.GamesLogin") return SignIn(query, base);
  if (service == "App.Jorvick.getcode") return SmsCode(query);
  if (service == "Jorvick.GetServerUserPass") return Server(query);
  if (service == "Jorvick.GetData") return Catalogue(base);
  if (service == "Client.appupdate") return Update(base);
  return Failure(404, "非法请求：服务" + service + "不存在");
}

// Any SMS code signs in: the stand-in sends no SMS, so no code could be known to the user.
nlohmann::json ApiReplies::SignIn(const Query& query, const std::string& base) const {
  const std::string missing = MissingParameter(query, {"iphone", "code"});
  if (!missing.empty()) return MissingParameterReply(missing);
  const nlohmann::json account = catalogue_.Section("account", base);
  return Success({{"jwt", account.value("jwt", "")},
                  {"id", account.value("id", "")},
                  {"expiretime", account.value("expiretime", "")},
                  {"websoft", account.value("websoft", nlohmann::json::object())}});
}

nlohmann::json ApiReplies::SmsCode(const Query& query) const {
  const std::string missing = MissingParameter(query, {"mobile"});
  if (!missing.empty()) return MissingParameterReply(missing);
  return Success(nlohmann::json::object(), "验证码已发送");
}

nlohmann::json ApiReplies::Server(const Query& query) const {
  const std::string missing = MissingParameter(query, {"token", "cateid"});
  if (!missing.empty()) return MissingParameterReply(missing);
  if (query.Find("token")->empty()) return Failure(401, "请先登录");
  for (const auto& server : catalogue_.Section("servers", "")) {
    if (std::to_string(server.value("cateid", 0)) == *query.Find("cateid")) {
      return Success({{"server", server.value("server", "")},
                      {"port", server.value("port", "")},
                      {"id", server.value("id", "")}});
    }
  }
  return Failure(404, "线路不存在");
}

nlohmann::json ApiReplies::Catalogue(const std::string& base) const {
  return Success({{"cate", catalogue_.Section("cate", base)},
                  {"code", catalogue_.Section("code", base)},
                  {"web", catalogue_.Section("web", base)},
                  {"iscn", catalogue_.Section("iscn", base)},
                  {"gamelis", catalogue_.Section("games", base)}});
}

nlohmann::json ApiReplies::Update(const std::string& base) const {
  return Success(catalogue_.Section("update", base));
}

}  // namespace backend
