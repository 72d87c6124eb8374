/*
 * Converts between text and the fixed socket address field: the family word at its start, the port
 * in network byte order at kAddressPortOffset, and the IP bytes at the offset for the family.
 * Parsing zeroes the whole field first, so unused bytes are zero, even after a failure.
 */
#include "socket_address.h"

#include <arpa/inet.h>

#include <cstdlib>

namespace kestrixd {
namespace {

bool ParsePort(const std::string& text, std::uint16_t& port) {
  // At most five digits, so strtoul cannot overflow. Values from 65536 to 99999 are turned away
  // below.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
  if (value > 65535) return false;
  port = htons(static_cast<std::uint16_t>(value));
  return true;
}

}  // namespace

bool ParseSocketAddress(const std::string& text, std::uint8_t (&address)[kAddressSize]) {
  std::memset(address, 0, kAddressSize);
  std::uint16_t port = 0;
  if (!text.empty() && text[0] == '[') {
    // IPv6 needs "]:" right after the address. For example, "[::1]:80" gives "::1" and port 80.
    auto close = text.find("]:");
    if (close == std::string::npos || !ParsePort(text.substr(close + 2), port)) return false;
    if (inet_pton(AF_INET6, text.substr(1, close - 1).c_str(), address + kAddressIpv6Offset) != 1) return false;
    std::memcpy(address, &kFamilyIpv6, 2);
  } else {
    // The last colon splits address and port, so unbracketed IPv6 text fails as IPv4.
    auto colon = text.rfind(':');
    if (colon == std::string::npos || !ParsePort(text.substr(colon + 1), port)) return false;
    if (inet_pton(AF_INET, text.substr(0, colon).c_str(), address + kAddressIpv4Offset) != 1) return false;
    std::memcpy(address, &kFamilyIpv4, 2);
  }
  std::memcpy(address + kAddressPortOffset, &port, 2);
  return true;
}

std::string FormatSocketAddress(const std::uint8_t* address) {
  std::uint16_t port;
  std::memcpy(&port, address + kAddressPortOffset, 2);
  char text[INET6_ADDRSTRLEN] = "";
  std::string port_text = std::to_string(ntohs(port));
  switch (AddressFamily(address)) {
    case kFamilyIpv4:
      inet_ntop(AF_INET, address + kAddressIpv4Offset, text, sizeof text);
      return std::string(text) + ":" + port_text;
    case kFamilyIpv6:
      inet_ntop(AF_INET6, address + kAddressIpv6Offset, text, sizeof text);
      return "[" + std::string(text) + "]:" + port_text;
    default:
      // Other families give empty text.
      return std::string();
  }
}

std::uint16_t AddressFamily(const std::uint8_t* address) {
  std::uint16_t family;
  std::memcpy(&family, address, 2);
  return family;
}

}  // namespace kestrixd
