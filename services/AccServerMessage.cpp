/*
 * Classifies one session-socket frame, and a stop code takes precedence over any message text the
 * frame also carries.
 */
#include "AccServerMessage.h"

#include <nlohmann/json.hpp>

#include "events/EventlOlineAccFinish.h"

int ReadAccServerMessage(const std::string& payload, std::string& text) {
  // With exceptions off, malformed text yields a discarded value, which then fails the object
  // check below.
  nlohmann::json message = nlohmann::json::parse(payload, nullptr, false);
  if (!message.is_object()) return -1;
  auto code = message.find("code");
  if (code != message.end() && code->is_number() && *code == nlohmann::json(kAccRemoteStopCode))
    return AccWs::kSocketRemoteStop;
  auto member = message.find("message");
  if (member == message.end() || !member->is_string()) return -1;
  text = member->get<std::string>();
  return AccWs::kSocketServerMessage;
}
