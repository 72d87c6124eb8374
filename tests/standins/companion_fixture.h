// vozoviri.exe for tests: a folder of its own with a vozoviri.json, the program started on it in
// the foreground, its ports read from its log line.
//
//   companion_test::Companion companion({"VOZOVIRI_SPLIT_REPLIES=1"});
//   ASSERT_TRUE(companion.Ready()) << companion.Errors();
//   curl --socks5 127.0.0.1:<companion.SocksPort()> ...
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

namespace companion_test {

// The key pair the fixture passes as PARVO_AES_KEY, and "198.18.0.1:443" enciphered with it.
extern const char kKeyPair[];
extern const char kEncipheredServer[];

class Companion {
 public:
  // Extra environment entries ("NAME=value") for the knobs; ports 0 take free ones.
  explicit Companion(const std::vector<std::string>& environment = {},
                     const std::string& server = kEncipheredServer, std::uint16_t socksPort = 0,
                     std::uint16_t httpPort = 0);
  Companion(const Companion&) = delete;
  Companion& operator=(const Companion&) = delete;

  // Listening on both ports.
  bool Ready() const { return socksPort_ != 0 && httpPort_ != 0; }
  std::uint16_t SocksPort() const { return socksPort_; }
  std::uint16_t HttpPort() const { return httpPort_; }
  const std::string& Folder() const { return folder_.Path(); }
  std::string Errors() const { return process_.Errors(); }
  testsupport::ChildProcess& Process() { return process_; }

 private:
  testsupport::TempFolder folder_;
  testsupport::ChildProcess process_;
  std::uint16_t socksPort_ = 0;
  std::uint16_t httpPort_ = 0;
};

// Writes vozoviri.json as the client does and returns its path.
std::string WriteCompanionConfig(const std::string& folder, const std::string& server,
                                 std::uint16_t socksPort, std::uint16_t httpPort);

std::string CompanionPath();

}  // namespace companion_test
