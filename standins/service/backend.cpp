#include "backend.h"

#include <fstream>
#include <iterator>

#include "fault_effects.h"

namespace backend {
namespace {

bool ReadWholeFile(const std::string& path, std::string& content) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

// A file name straight under its folder: nothing that could climb out of it.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

HttpReply Plain(unsigned status, const std::string& text) {
  HttpReply reply;
  reply.status = status;
  reply.contentType = "text/plain; charset=utf-8";
  reply.body = text + "\n";
  return reply;
}

std::string HtmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

Backend::Backend(boost::asio::io_context& context, const Catalogue& catalogue, const AesLibrary& aes, std::string dataDir)
    : catalogue_(catalogue), aes_(aes), dataDir_(std::move(dataDir)), replies_(catalogue), hits_(context), acc_(context) {}

void Backend::Record(const HttpRequestInfo& request) {
  std::string path;
  Query query;
  SplitTarget(request.target, path, query);
  nlohmann::json hit = {{"method", request.method}, {"target", request.target}, {"path", path},
                        {"query", query.raw}, {"scheme", request.scheme}};
  if (const std::string* service = query.Find("service")) hit["service"] = *service;
  hits_.Append(std::move(hit));
}

HttpReply Backend::Answer(const HttpRequestInfo& request) {
  std::string path;
  Query query;
  SplitTarget(request.target, path, query);
  const std::string base = request.scheme + "://" + (request.host.empty() ? "127.0.0.1" : request.host) + "/";
  if (!path.empty() && path.back() == '/' && query.Find("service")) {
    return AnswerApi(*query.Find("service"), query, base);
  }
  if (request.method != "GET") return Plain(405, "Method Not Allowed");
  if (path == "/wxlogin.php") return AnswerLoginPage(base, request.target);
  if (StartsWith(path, "/icons/")) return AnswerFile("icons", "icons", path.substr(7), request.target);
  if (StartsWith(path, "/avatar/")) return AnswerFile("avatar", "avatar", path.substr(8), request.target);
  if (StartsWith(path, "/web/") && IsPlainName(path.substr(5))) {
    HttpReply reply;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Parvo</title></head><body><p>" +
                 HtmlEscape(path.substr(5)) + "</p></body></html>\n";
    return reply;
  }
  return Plain(404, "Not Found");
}

HttpReply Backend::AnswerApi(const std::string& service, const Query& query, const std::string& base) {
  const auto faults = faults_.Take(service, "?" + query.raw);
  nlohmann::json reply = replies_.Answer(service, query, base);
  EditReply(faults, reply);
  HttpReply http;
  if (!SealGameList(reply, faults)) {
    http = Plain(503, "aes.dll gives no cipher text for the game list");
  } else {
    // The service writes its texts as they are, not as \u escapes.
    http.body = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  ShapeTransport(faults, http);
  return http;
}

bool Backend::SealGameList(nlohmann::json& reply, const std::vector<nlohmann::json>& faults) {
  if (!reply.is_object()) return true;
  const auto data = reply.find("data");
  if (data == reply.end() || !data->is_object()) return true;
  const auto found = data->find("gamelis");
  if (found == data->end()) return true;
  nlohmann::json& list = *found;
  std::string plain;
  if (const nlohmann::json* fault = GameListFault(faults)) {
    const std::string kind = (*fault)["kind"].get<std::string>();
    if (kind == "empty-gamelist") {
      list = "";
      return true;
    }
    if (kind == "bad-gamelist") {
      list = fault->value("text", "@@ no cipher text @@");
      return true;
    }
    plain = (*fault)["text"].get<std::string>();
  } else if (list.is_array()) {
    plain = list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } else {
    return true;  // an edit made it something else: served as the edit left it
  }
  const auto cipher = aes_.Encrypt(plain);
  if (!cipher) return false;
  list = *cipher;
  return true;
}

HttpReply Backend::AnswerFile(const std::string& route, const std::string& folder, const std::string& name,
                              const std::string& target) {
  const auto faults = faults_.Take(route, target);
  HttpReply reply;
  if (!IsPlainName(name) || !ReadWholeFile(dataDir_ + "/" + folder + "/" + name, reply.body)) {
    reply = Plain(404, "Not Found");
  } else {
    reply.contentType = "image/png";
  }
  ShapeTransport(faults, reply);
  return reply;
}

// The page signs in at once: it hands the account's answer to the page function "onlogin" that
// the client binds. The answer also stands in the page as JSON, for a reader without script.
HttpReply Backend::AnswerLoginPage(const std::string& base, const std::string& target) {
  const auto faults = faults_.Take("wxlogin", target);
  const nlohmann::json account = catalogue_.Section("account", base);
  const nlohmann::json answer = {
      {"ret", 200},
      {"msg", ""},
      {"data",
       {{"jwt", account.value("jwt", "")},
        {"id", account.value("id", "")},
        {"expiretime", account.value("expiretime", "")},
        {"wx", {{"nickname", account.value("nickname", "")}, {"headimgurl", account.value("avatar", "")}}},
        {"websoft", account.value("websoft", nlohmann::json::object())}}}};
  std::string json = answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Inside a script element only "</" could end it early.
  for (auto at = json.find("</"); at != std::string::npos; at = json.find("</", at)) json.replace(at, 2, "<\\/");
  HttpReply reply;
  reply.contentType = "text/html; charset=utf-8";
  reply.body =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>微信登录</title></head>\n<body>\n"
      "<p>微信扫码登录</p>\n"
      "<script type=\"application/json\" id=\"onlogin-answer\">" + json + "</script>\n"
      "<script>\nvar answer = document.getElementById('onlogin-answer').textContent;\n"
      "if (typeof onlogin === 'function') { onlogin(answer); }\n</script>\n</body></html>\n";
  ShapeTransport(faults, reply);
  return reply;
}

}  // namespace backend
