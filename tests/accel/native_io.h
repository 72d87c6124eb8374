// Blocking socket helpers for the native side of the proxies' peers (the test peers and the
// benchmark's): included only by code on the system's socket headers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

namespace nativeio {

inline sockaddr_in Address(const char* host, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, host, &address.sin_addr);
  return address;
}

inline bool WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t put = send(fd, data, length, MSG_NOSIGNAL);
    if (put <= 0) return false;
    data += put;
    length -= static_cast<size_t>(put);
  }
  return true;
}

}  // namespace nativeio
