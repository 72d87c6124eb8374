/*
 * Works with native IPv4 and IPv6 socket addresses: checks their family, reads their port,
 * compares endpoints and finds a socket's local address, binding it first to a kernel-chosen port
 * when it has none. RouteSource connects a short-lived UDP socket so that the kernel picks the
 * source address it would use for a destination. Results go into records' address fields through
 * ToField, and the C library's calls are reached through Real() so that the tap's own wrappers are
 * not entered again.
 */
#include "native_address.h"

#include <netinet/in.h>
#include <unistd.h>

#include <cstring>

#include "address_field.h"
#include "real_calls.h"

namespace kestrixtap {

bool Inet(const sockaddr* address, socklen_t length) {
  // Only checks that the family field fits inside length; any check of the full length for the
  // family is left to the callers.
  return address && length >= static_cast<socklen_t>(sizeof(sa_family_t)) &&
         (address->sa_family == AF_INET || address->sa_family == AF_INET6);
}

std::uint16_t PortOf(const sockaddr_storage& address) {
  // The port is returned without a byte swap, so it stays in network order.
  return address.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(address).sin6_port
                                       : reinterpret_cast<const sockaddr_in&>(address).sin_port;
}

bool Unspecified(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET6)
    return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
  return reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr == htonl(INADDR_ANY);
}

bool LocalAddress(int fd, sockaddr_storage& local, socklen_t& length) {
  length = sizeof local;
  if (Real().getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
  // A nonzero port means the socket is already bound, either explicitly or by an earlier connect,
  // so no bind is needed.
  if (PortOf(local) != 0) return true;
  sockaddr_storage any{};
  any.ss_family = local.ss_family;
  socklen_t anyLength = local.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  // Binding the zeroed address of the same family with port 0 makes the kernel choose a port;
  // length is then reset because the first getsockname shrank it.
  if (bind(fd, reinterpret_cast<sockaddr*>(&any), anyLength) != 0) return false;
  length = sizeof local;
  return Real().getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0;
}

bool LocalField(int fd, std::uint8_t (&field)[kAddressSize]) {
  sockaddr_storage local;
  socklen_t length;
  return LocalAddress(fd, local, length) && ToField(reinterpret_cast<sockaddr*>(&local), length, field);
}

bool RouteSource(const sockaddr* destination, socklen_t length, std::uint16_t port,
                 std::uint8_t (&field)[kAddressSize]) {
  // A datagram connect sends nothing but still fixes the route and source address; the probe is
  // closed through Real() so that TapClose never sees it.
  int probe = socket(destination->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  sockaddr_storage source{};
  socklen_t sourceLength = sizeof source;
  bool found = Real().connect(probe, destination, length) == 0 &&
               Real().getsockname(probe, reinterpret_cast<sockaddr*>(&source), &sourceLength) == 0;
  Real().close(probe);
  if (!found) return false;
  // The port is written exactly as given, in network order.
  if (source.ss_family == AF_INET6)
    reinterpret_cast<sockaddr_in6&>(source).sin6_port = port;
  else
    reinterpret_cast<sockaddr_in&>(source).sin_port = port;
  return ToField(reinterpret_cast<sockaddr*>(&source), sourceLength, field);
}

bool SameEndpoint(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    auto& x = reinterpret_cast<const sockaddr_in&>(a);
    auto& y = reinterpret_cast<const sockaddr_in&>(b);
    return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  auto& x = reinterpret_cast<const sockaddr_in6&>(a);
  auto& y = reinterpret_cast<const sockaddr_in6&>(b);
  // For IPv6, only the port and address bytes are compared; flow info and scope id are ignored.
  return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
}

}  // namespace kestrixtap
