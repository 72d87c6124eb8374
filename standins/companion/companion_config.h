// vozoviri.json: {"httpapi": "127.0.0.1:P", "server": "<enciphered>", "socksapi": "127.0.0.1:P"}.
#pragma once

#include <cstdint>
#include <string>

namespace vozoviri {

struct CompanionConfig {
  std::uint16_t httpPort = 0;
  std::uint16_t socksPort = 0;
  std::string enciphered;  // the "server" value, as the client stored it
};

// False with a message naming what is wrong; both endpoints must be on 127.0.0.1, as the
// companion serves this machine only. Port 0 asks for any free port.
bool LoadCompanionConfig(const std::string& path, CompanionConfig& config, std::string& error);

}  // namespace vozoviri
