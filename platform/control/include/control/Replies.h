// The replies of every control socket: one JSON object per line, {"ok":true} with the command's
// members, or {"ok":false,"error":TEXT}.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace control {

// The reply of a command carried out: its members and "ok":true.
nlohmann::json Ok(nlohmann::json members = nlohmann::json::object());
// The reply of a command refused or failed: "ok":false, the error, and any members that tell
// how far it went.
nlohmann::json Refused(const std::string& error, nlohmann::json members = nlohmann::json::object());

// The reply as the line that carries it, its end included. Texts that are no UTF-8 (a control's
// name, bytes a peer sent) go out with their bad bytes replaced rather than failing the reply.
std::string ReplyLine(const nlohmann::json& reply);

}  // namespace control
