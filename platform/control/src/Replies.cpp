/*
 * Both reply shapes add "ok" (and "error") to the members given, overwriting any member of those
 * names.
 */
#include "control/Replies.h"

namespace control {

nlohmann::json Ok(nlohmann::json members) {
  members["ok"] = true;
  return members;
}

nlohmann::json Refused(const std::string& error, nlohmann::json members) {
  members["ok"] = false;
  members["error"] = error;
  return members;
}

std::string ReplyLine(const nlohmann::json& reply) {
  // Indent -1 writes no line breaks and strings escape their own, so the added "\n" is the only
  // one.
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace control
