#include "control/Replies.h"

namespace control {

nlohmann::json Ok(nlohmann::json members) {
  members["ok"] = true;
  return members;
}

nlohmann::json Refused(const std::string& error) { return {{"ok", false}, {"error", error}}; }

std::string ReplyLine(const nlohmann::json& reply) {
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace control
