// The rules the program adds at each session start, and their bytes as the driver gets them.
#pragma once

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "nfapi/records.h"
#include "test_support.h"

namespace nfapi_test {

inline nfapi::FilterRule OutboundRule(int protocol, BYTE direction, DWORD flags) {
  nfapi::FilterRule rule;
  std::memset(&rule, 0, sizeof rule);
  rule.protocol = protocol;
  rule.direction = direction;
  rule.addressFamily = nfapi::kFamilyIpv4;
  rule.filteringFlags = flags;
  return rule;
}

struct GoldenRule {
  const char* name;
  nfapi::FilterRule rule;
  std::string hex;
};

// Loopback passes, ICMP and UDP are filtered, TCP connections are asked about.
inline std::vector<GoldenRule> ProgramRules() {
  nfapi::FilterRule loopback = OutboundRule(0, 0, 0);
  in_addr_t address = inet_addr("127.0.0.1"), mask = inet_addr("255.0.0.0");
  std::memcpy(loopback.remoteIpAddress, &address, 4);
  std::memcpy(loopback.remoteIpAddressMask, &mask, 4);
  return {
      {"loopback", loopback,
       "00000000 00000000 00 0000 0000 0200" + testsupport::HexZeros(32) + "7f000001" + testsupport::HexZeros(12) + "ff000000" + testsupport::HexZeros(12) +
           "00000000"},
      {"icmp", OutboundRule(1, 2, 2), "01000000 00000000 02 0000 0000 0200" + testsupport::HexZeros(64) + "02000000"},
      {"udp", OutboundRule(17, 2, 2), "11000000 00000000 02 0000 0000 0200" + testsupport::HexZeros(64) + "02000000"},
      {"tcp", OutboundRule(6, 2, 16), "06000000 00000000 02 0000 0000 0200" + testsupport::HexZeros(64) + "10000000"},
  };
}

// The hex text without its spaces, as the driver stand-in reports bytes.
inline std::string Plain(const std::string& hex) {
  std::string plain;
  for (char c : hex)
    if (c != ' ') plain += c;
  return plain;
}

}  // namespace nfapi_test
