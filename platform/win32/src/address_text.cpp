/*
 * Reads IPv4 and IPv6 addresses written as text, for WSAStringToAddressA and inet_addr. The text
 * is first parsed into a native sockaddr_in or sockaddr_in6 held in a NativeAddress.
 * ToWindowsAddress then writes it into the caller's zero-filled buffer in the Windows layout.
 * Ports and scope ids must be plain decimal within their limits. IPv4 hosts go through inet_aton
 * and IPv6 hosts through inet_pton, and any whitespace rejects either kind.
 */
#include "address_text.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "native_address.h"
#include "socket_object.h"

namespace win32 {
namespace {

// Empty text, a sign, a prefix or any other non-digit fails before stoul runs. Leading zeros are
// accepted, so "0080" gives 80, while "70000" against a limit of 65535 fails.
bool ParseNumber(const std::string& text, unsigned long limit, unsigned long& value) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::stoul(text);
  return value <= limit;
}

// Any blank anywhere makes the text no address, whatever the parser itself would make of it.
bool HasSpace(const std::string& text) { return text.find_first_of(" \t\r\n\v\f") != std::string::npos; }

// Windows reads the classic forms too ("127.1", hexadecimal and octal parts), as inet_aton does.
bool ParseIPv4(const std::string& text, in_addr& address) { return !HasSpace(text) && inet_aton(text.c_str(), &address); }

int ParseInet(const std::string& text, NativeAddress& native) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  std::string host = text;
  std::size_t colon = text.find(':');
  if (colon != std::string::npos) {
    unsigned long port = 0;
    if (!ParseNumber(text.substr(colon + 1), 65535, port)) return 0;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    host = text.substr(0, colon);
  }
  if (!ParseIPv4(host, address.sin_addr)) return 0;
  std::memcpy(&native.storage, &address, sizeof address);
  native.length = sizeof address;
  return 1;
}

int ParseInet6(const std::string& text, NativeAddress& native) {
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  std::string host = text;
  // Only the bracketed form can carry a port: "[::1]:443" gives host "::1" and port 443, "[::1]"
  // gives port 0, and "[::1]x" fails. Unbracketed text is all host, because its colons belong to
  // the address.
  if (!text.empty() && text[0] == '[') {
    std::size_t close = text.find(']');
    if (close == std::string::npos) return 0;
    // For "[]" the host is empty, which inet_pton then rejects.
    host = text.substr(1, close - 1);
    std::string rest = text.substr(close + 1);
    if (!rest.empty()) {
      unsigned long port = 0;
      if (rest[0] != ':' || !ParseNumber(rest.substr(1), 65535, port)) return 0;
      address.sin6_port = htons(static_cast<std::uint16_t>(port));
    }
  }
  // The scope must be a decimal number, so "fe80::1%3" gives scope 3 while a named scope such as
  // "%eth0" fails. This works inside brackets too, as in "[fe80::1%3]:80".
  std::size_t percent = host.find('%');
  if (percent != std::string::npos) {
    unsigned long scope = 0;
    if (!ParseNumber(host.substr(percent + 1), 0xffffffffUL, scope)) return 0;
    address.sin6_scope_id = static_cast<std::uint32_t>(scope);
    host.resize(percent);
  }
  if (HasSpace(host) || inet_pton(AF_INET6, host.c_str(), &address.sin6_addr) != 1) return 0;
  std::memcpy(&native.storage, &address, sizeof address);
  native.length = sizeof address;
  return 1;
}

}  // namespace

// Only the Windows family numbers 2 and 23 are parsed; any other family returns 0. Zeroing the
// buffer keeps every byte past the address's length at zero.
int ParseAddressText(const char* text, int family, unsigned char (&address)[kLargestAddress]) {
  if (!text) return 0;
  NativeAddress native;
  bool parsed = family == kWindowsFamilyInet    ? ParseInet(text, native)
                : family == kWindowsFamilyInet6 ? ParseInet6(text, native)
                                                : false;
  if (!parsed) return 0;
  std::memset(address, 0, sizeof address);
  return ToWindowsAddress(native, address, sizeof address);
}

ULONG ParseIPv4Text(const char* text) {
  in_addr address{};
  if (!text || !ParseIPv4(text, address)) return 0xffffffffu;
  return address.s_addr;
}

}  // namespace win32
