/*
 * Writes a vozoviri.json naming the server and two loopback ports, then starts vozoviri.exe on it
 * in a temporary folder of its own, with PARVO_AES_KEY first in its environment. The constructor
 * waits, through testsupport::WaitUntil, for the program's standard error to announce its SOCKS5
 * and traffic ports, or for the program to end. It reads both ports from that line, and they stay
 * 0 when the line never came.
 */
#include "companion_fixture.h"

#include <cstdlib>


namespace companion_test {

const char kKeyPair[] = "2b7e151628aed2a6abf7158809cf4f3c:000102030405060708090a0b0c0d0e0f";
const char kEncipheredServer[] = "/Y1zTlEfZs6zRdjuouqMXQ==";

std::string CompanionPath() { return std::string(PARVO_DIST_DIR) + "/vozoviri.exe"; }

std::string WriteCompanionConfig(const std::string& folder, const std::string& server,
                                 std::uint16_t socksPort, std::uint16_t httpPort) {
  std::string path = folder + "/vozoviri.json";
  testsupport::WriteFile(path, "{\n    \"httpapi\": \"127.0.0.1:" + std::to_string(httpPort) +
                                   "\",\n    \"server\": \"" + server +
                                   "\",\n    \"socksapi\": \"127.0.0.1:" + std::to_string(socksPort) +
                                   "\"\n}");
  return path;
}

namespace {

std::vector<std::string> WithKey(std::vector<std::string> environment) {
  // Put first so that the fixture's key is the one the program takes, whatever entries the caller
  // adds.
  environment.insert(environment.begin(), std::string("PARVO_AES_KEY=") + kKeyPair);
  return environment;
}

}  // namespace

Companion::Companion(const std::vector<std::string>& environment, const std::string& server,
                     std::uint16_t socksPort, std::uint16_t httpPort)
    : folder_("parvo-companion"),
      process_({CompanionPath(), "-c", WriteCompanionConfig(folder_.Path(), server, socksPort, httpPort)},
               folder_.Path(), WithKey(environment)) {
  // "SOCKS5 on 127.0.0.1:P, traffic on ws://127.0.0.1:Q/traffic"
  auto portAfter = [](const std::string& text, const std::string& marker) -> std::uint16_t {
    std::size_t at = text.find(marker);
    return at == std::string::npos ? 0 : static_cast<std::uint16_t>(std::atoi(text.c_str() + at + marker.size()));
  };
  testsupport::WaitUntil([&] {
    std::string errors = process_.Errors();
    if (errors.find("/traffic\n") != std::string::npos) {
      socksPort_ = portAfter(errors, "SOCKS5 on 127.0.0.1:");
      httpPort_ = portAfter(errors, "traffic on ws://127.0.0.1:");
      return true;
    }
    return !process_.Running();
  });
}

}  // namespace companion_test
