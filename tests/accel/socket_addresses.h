// Socket address fields of the driver records (Windows layout), as the tests fill them.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <string>

#include "nfapi/records.h"

namespace testaddress {

// 127.0.0.1, or any IPv4 address in dotted form, at the port (host byte order).
inline void IPv4(BYTE* field, const char* address, USHORT port) {
  sockaddr_in value{};
  value.sin_family = AF_INET;
  value.sin_port = htons(port);
  value.sin_addr.s_addr = inet_addr(address);
  std::memset(field, 0, nfapi::kSocketAddressSize);
  std::memcpy(field, &value, sizeof value);
}

inline void IPv6Loopback(BYTE* field, USHORT port) {
  sockaddr_in6 value{};
  value.sin6_family = AF_INET6;
  value.sin6_port = htons(port);
  value.sin6_addr.s6_addr[15] = 1;
  std::memcpy(field, &value, sizeof value);
}

// The record the redirection controller saves for a game connection from localPort.
inline nfapi::TcpConnInfo Record(USHORT localPort, const char* remote, USHORT remotePort) {
  nfapi::TcpConnInfo info{};
  info.processId = 4242;
  info.addressFamily = AF_INET;
  IPv4(info.localAddress, "127.0.0.1", localPort);
  IPv4(info.remoteAddress, remote, remotePort);
  return info;
}

}  // namespace testaddress
