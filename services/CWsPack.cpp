#include "CWsPack.h"

#include <nlohmann/json.hpp>

#include "accel/companion/DeviceId.h"
#include "app/CApp.h"
#include "app/SessionSettings.h"
#include "soui/SLog.h"

namespace {

// Text that is no valid UTF-8 (a hand-edited sys.ini) is sent with U+FFFD, so a report is
// never lost to it.
std::string Compact(const nlohmann::json& message) {
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string CWsPack::GetWsAccoline(int type) {
  nlohmann::json report;
  report["type"] = type;
  report["userid"] = GetUserId();
  report["uuid"] = GetDeviceId();
  report["ssport"] = 0;
  CApp* app = CApp::GetInstance();
  report["serverid"] = app ? app->GetServerId() : std::string();
  report["gamesid"] = app ? app->GetCurrentGame().id : 0;
  report["os"] = 3;
  std::string text = Compact(report);
  SOUI::LogWrite(SOUI::LOG_LEVEL_INFO, __FILE__, __LINE__, "CWsPack::GetWsAccoline", "%s", text.c_str());
  return text;
}

std::string CWsPack::GetWsHeartbeat() { return Compact(nlohmann::json{{"type", 0}}); }
