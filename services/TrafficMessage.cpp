/*
 * Parses a traffic frame with nlohmann::json without exceptions and turns its three members into
 * display texts, writing them only after every check passes.
 */
#include "TrafficMessage.h"

#include <climits>
#include <cmath>

#include <nlohmann/json.hpp>

bool ReadTrafficMessage(const std::string& payload, TrafficTexts& texts) {
  // With exceptions off, malformed input yields a discarded value, which is no object and is
  // rejected below.
  nlohmann::json message = nlohmann::json::parse(payload, nullptr, false);
  if (!message.is_object()) return false;
  auto up = message.find("up");
  auto down = message.find("down");
  auto ms = message.find("ms");
  if (up == message.end() || !up->is_string() || down == message.end() || !down->is_string() || ms == message.end() ||
      !ms->is_number())
    return false;
  // A float is truncated toward zero, e.g. 12.9 gives 12; integers of either sign are widened to
  // double so that one range test serves all.
  double latency = ms->is_number_float() ? std::trunc(ms->get<double>())
                   : ms->is_number_unsigned() ? static_cast<double>(ms->get<std::uint64_t>())
                                              : static_cast<double>(ms->get<std::int64_t>());
  // For example, 3000000000 lies outside the range and the frame is refused.
  if (!(latency >= INT_MIN && latency <= INT_MAX)) return false;
  texts.up = "up: " + up->get<std::string>();
  texts.down = "dow: " + down->get<std::string>();
  texts.ms = std::to_string(static_cast<int>(latency)) + "ms";
  return true;
}
