// Native socket addresses and the records' 28-byte socket address field (family 2 or 23, port in
// network order, then the IPv4 address, or the flow information, the IPv6 address and the scope).
// Header-only: the tap and kestrixd both use it.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>

namespace kestrixtap {

constexpr std::uint16_t kFieldIpv4 = 2;
constexpr std::uint16_t kFieldIpv6 = 23;

// False for families other than AF_INET and AF_INET6 or an address too short for its family.
inline bool ToField(const sockaddr* address, socklen_t length, std::uint8_t (&field)[28]) {
  std::memset(field, 0, sizeof field);
  if (!address || length < static_cast<socklen_t>(sizeof(sa_family_t))) return false;
  if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in v4;
    std::memcpy(&v4, address, sizeof v4);
    std::memcpy(field, &kFieldIpv4, 2);
    std::memcpy(field + 2, &v4.sin_port, 2);
    std::memcpy(field + 4, &v4.sin_addr, 4);
    return true;
  }
  if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 v6;
    std::memcpy(&v6, address, sizeof v6);
    std::memcpy(field, &kFieldIpv6, 2);
    std::memcpy(field + 2, &v6.sin6_port, 2);
    std::memcpy(field + 4, &v6.sin6_flowinfo, 4);
    std::memcpy(field + 8, &v6.sin6_addr, 16);
    std::memcpy(field + 24, &v6.sin6_scope_id, 4);
    return true;
  }
  return false;
}

// The native form; length 0 for a field of another family.
inline socklen_t FromField(const std::uint8_t* field, sockaddr_storage& address) {
  std::memset(&address, 0, sizeof address);
  std::uint16_t family;
  std::memcpy(&family, field, 2);
  if (family == kFieldIpv4) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    std::memcpy(&v4.sin_port, field + 2, 2);
    std::memcpy(&v4.sin_addr, field + 4, 4);
    std::memcpy(&address, &v4, sizeof v4);
    return sizeof v4;
  }
  if (family == kFieldIpv6) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    std::memcpy(&v6.sin6_port, field + 2, 2);
    std::memcpy(&v6.sin6_flowinfo, field + 4, 4);
    std::memcpy(&v6.sin6_addr, field + 8, 16);
    std::memcpy(&v6.sin6_scope_id, field + 24, 4);
    std::memcpy(&address, &v6, sizeof v6);
    return sizeof v6;
  }
  return 0;
}

// Hands out a native address the way the socket calls do: as much as fits, the whole length told.
inline void CopyOut(const sockaddr_storage& address, socklen_t length, sockaddr* out, socklen_t* outLength) {
  if (!out || !outLength) return;
  socklen_t room = *outLength < length ? *outLength : length;
  std::memcpy(out, &address, room);
  *outLength = length;
}

}  // namespace kestrixtap
