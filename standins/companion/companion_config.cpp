#include "companion_config.h"

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

namespace vozoviri {
namespace {

bool ParseLoopbackEndpoint(const std::string& text, std::uint16_t& port) {
  const std::string prefix = "127.0.0.1:";
  if (text.compare(0, prefix.size(), prefix) != 0 || text.size() == prefix.size() ||
      text.size() > prefix.size() + 5) {
    return false;
  }
  unsigned long value = 0;
  for (std::size_t i = prefix.size(); i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<unsigned long>(text[i] - '0');
  }
  if (value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

bool ReadText(const nlohmann::json& object, const char* key, std::string& out, std::string& error) {
  auto member = object.find(key);
  if (member == object.end() || !member->is_string()) {
    error = std::string("\"") + key + "\" is missing or not a string";
    return false;
  }
  out = member->get<std::string>();
  return true;
}

}  // namespace

bool LoadCompanionConfig(const std::string& path, CompanionConfig& config, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot open " + path;
    return false;
  }
  nlohmann::json object = nlohmann::json::parse(std::istreambuf_iterator<char>(file),
                                                std::istreambuf_iterator<char>(), nullptr, false);
  if (!object.is_object()) {
    error = path + " is not a JSON object";
    return false;
  }
  std::string http, socks;
  if (!ReadText(object, "httpapi", http, error) || !ReadText(object, "socksapi", socks, error) ||
      !ReadText(object, "server", config.enciphered, error)) {
    // ReadText's message names the member, and the path is put in front of it for all three.
    error = path + ": " + error;
    return false;
  }
  if (!ParseLoopbackEndpoint(http, config.httpPort)) {
    error = path + ": \"httpapi\" is not 127.0.0.1:PORT";
    return false;
  }
  if (!ParseLoopbackEndpoint(socks, config.socksPort)) {
    error = path + ": \"socksapi\" is not 127.0.0.1:PORT";
    return false;
  }
  return true;
}

}  // namespace vozoviri
