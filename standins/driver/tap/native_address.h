// The tap's native socket addresses (sockaddr_storage of AF_INET or AF_INET6) and the local
// addresses the system gives a socket. No allocation and no lock: the wrapped calls use these
// from signal handlers too.
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "tap_protocol.h"

namespace kestrixtap {

// An address of AF_INET or AF_INET6, at least as long as its family.
bool Inet(const sockaddr* address, socklen_t length);
// Network byte order.
std::uint16_t PortOf(const sockaddr_storage& address);
// The unspecified address of its family (0.0.0.0 or ::).
bool Unspecified(const sockaddr_storage& address);
// The same family, address and port.
bool SameEndpoint(const sockaddr_storage& a, const sockaddr_storage& b);

// The socket's local address, bound first to a port of the system's choosing when it has none,
// as the records need a local port to name the endpoint.
bool LocalAddress(int fd, sockaddr_storage& local, socklen_t& length);
// The same, as a records' address field.
bool LocalField(int fd, std::uint8_t (&field)[kAddressSize]);
// The local address the system picks for a connection to the destination, with the given port:
// what a socket the client redirected would have had, had it gone where the program asked.
bool RouteSource(const sockaddr* destination, socklen_t length, std::uint16_t port,
                 std::uint8_t (&field)[kAddressSize]);

}  // namespace kestrixtap
