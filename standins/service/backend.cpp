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

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string ContentTypeOf(const std::string& name) {
  if (EndsWith(name, ".html")) return "text/html; charset=utf-8";
  if (EndsWith(name, ".css")) return "text/css; charset=utf-8";
  if (EndsWith(name, ".svg")) return "image/svg+xml";
  if (EndsWith(name, ".png")) return "image/png";
  return "application/octet-stream";
}

// The recharge page's plans, by the names its choices carry.
const char* PlanName(const std::string& plan) {
  if (plan == "month") return "月卡";
  if (plan == "quarter") return "季卡";
  if (plan == "year") return "年卡";
  return nullptr;
}

// A picture in the manner of a QR code (three finder squares and modules drawn from the text),
// for a phone that is not there to scan it.
std::string QrPicture(const std::string& text) {
  constexpr int kModules = 25, kScale = 8;
  unsigned hash = 2166136261u;
  auto next = [&] {
    hash = (hash ^ 0x9e3779b9u) * 16777619u;
    hash ^= hash >> 13;
    return hash;
  };
  for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  auto inFinder = [](int x, int y) {
    auto near = [](int v, int at) { return v >= at && v < at + 7; };
    return (near(x, 0) && near(y, 0)) || (near(x, kModules - 7) && near(y, 0)) || (near(x, 0) && near(y, kModules - 7));
  };
  const int size = (kModules + 4) * kScale;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(size) + "\" height=\"" +
                    std::to_string(size) + "\" viewBox=\"-2 -2 " + std::to_string(kModules + 4) + " " +
                    std::to_string(kModules + 4) + "\" shape-rendering=\"crispEdges\">"
                    "<rect x=\"-2\" y=\"-2\" width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>";
  for (int corner = 0; corner < 3; ++corner) {
    int x = corner == 1 ? kModules - 7 : 0, y = corner == 2 ? kModules - 7 : 0;
    svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"7\" height=\"7\" fill=\"#000\"/>";
    svg += "<rect x=\"" + std::to_string(x + 1) + "\" y=\"" + std::to_string(y + 1) + "\" width=\"5\" height=\"5\" fill=\"#fff\"/>";
    svg += "<rect x=\"" + std::to_string(x + 2) + "\" y=\"" + std::to_string(y + 2) + "\" width=\"3\" height=\"3\" fill=\"#000\"/>";
  }
  for (int y = 0; y < kModules; ++y)
    for (int x = 0; x < kModules; ++x) {
      bool separator = inFinder(x, y) || inFinder(x - 1, y) || inFinder(x + 1, y) || inFinder(x, y - 1) ||
                       inFinder(x, y + 1) || inFinder(x - 1, y - 1) || inFinder(x + 1, y + 1) ||
                       inFinder(x - 1, y + 1) || inFinder(x + 1, y - 1);
      if (!separator && (next() & 1))
        svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"1\" height=\"1\"/>";
    }
  return svg + "</svg>";
}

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
  if (path == "/web/choose") return AnswerPlanChoice(query);
  if (StartsWith(path, "/web/") && IsPlainName(path.substr(5))) return AnswerWebPage(path.substr(5));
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

// The service's own pages come from the data folder; every other web link is a plain page that
// names itself.
HttpReply Backend::AnswerWebPage(const std::string& name) {
  HttpReply reply;
  if (ReadWholeFile(dataDir_ + "/web/" + name, reply.body)) {
    reply.contentType = ContentTypeOf(name);
    return reply;
  }
  reply.contentType = "text/html; charset=utf-8";
  reply.body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Parvo</title></head><body><p>" +
               HtmlEscape(name) + "</p></body></html>\n";
  return reply;
}

// The recharge page's choice of a plan: noted (the hit is recorded), never charged.
HttpReply Backend::AnswerPlanChoice(const Query& query) {
  const std::string* uid = query.Find("uid");
  const std::string* plan = query.Find("plan");
  const char* name = plan ? PlanName(*plan) : nullptr;
  if (!uid || uid->empty() || !name) return Plain(400, "请先登录并选择套餐");
  return Plain(200, std::string("已为账号 ") + *uid + " 记下" + name + "（演示服务，不会扣费）");
}

// The WeChat login page: a QR code no phone scans here, and a button that stands for the phone's
// confirmation: it hands the account's answer to the page function "onlogin" that the client
// binds. The answer also stands in the page as JSON, for a reader without script.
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
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>微信登录</title>\n"
      // The space above the code is the body's padding: a first child's top margin would pass
      // through the body and push its full height down, making the page taller than its view.
      "<style>\nhtml, body { margin: 0; height: 100%; background: #ffffff; }\n"
      "body { box-sizing: border-box; padding-top: 28px; font: 14px \"Noto Sans CJK SC\", sans-serif; color: #333333;\n"
      "  text-align: center; }\n"
      "#qr { margin: 0 auto 10px; width: 232px; height: 232px; }\n"
      "#signed-in { position: absolute; left: 50%; top: 330px; width: 240px; height: 44px; margin-left: -120px;\n"
      "  border: 0; border-radius: 22px; background: #07c160; color: #ffffff; font-size: 16px; cursor: pointer; }\n"
      "</style></head>\n<body>\n"
      "<div id=\"qr\">" + QrPicture(account.value("id", "") + account.value("jwt", "")) + "</div>\n"
      "<p>请使用微信扫描二维码登录</p>\n"
      "<button id=\"signed-in\" type=\"button\">我已在手机上确认登录</button>\n"
      "<script type=\"application/json\" id=\"onlogin-answer\">" + json + "</script>\n"
      "<script>\nvar answer = document.getElementById('onlogin-answer').textContent;\n"
      "document.getElementById('signed-in').addEventListener('click', function () {\n"
      "  if (typeof onlogin === 'function') { onlogin(answer); }\n});\n</script>\n</body></html>\n";
  ShapeTransport(faults, reply);
  return reply;
}

}  // namespace backend
