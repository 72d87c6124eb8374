#include "Socks5Messages.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>

namespace Socks5 {

namespace {

// Address type, address and port of a destination, as CONNECT requests and UDP headers carry it.
void AppendAddress(std::string& message, const BYTE* destination) {
  ADDRESS_FAMILY family;
  std::memcpy(&family, destination, sizeof family);
  if (family == AF_INET) {
    sockaddr_in address;
    std::memcpy(&address, destination, sizeof address);
    message += static_cast<char>(kAddressIPv4);
    message.append(reinterpret_cast<const char*>(&address.sin_addr), 4);
    message.append(reinterpret_cast<const char*>(&address.sin_port), 2);
    return;
  }
  sockaddr_in6 address;
  std::memcpy(&address, destination, sizeof address);
  message += static_cast<char>(kAddressIPv6);
  message.append(reinterpret_cast<const char*>(&address.sin6_addr), 16);
  message.append(reinterpret_cast<const char*>(&address.sin6_port), 2);
}

void AppendText(std::string& message, const std::string& text) {
  size_t length = std::min<size_t>(text.size(), 255);
  message += static_cast<char>(length);
  message.append(text, 0, length);
}

}  // namespace

std::string Greeting(const std::string& user) {
  return {static_cast<char>(kVersion), 1, static_cast<char>(user.empty() ? kMethodNone : kMethodUserPassword)};
}

std::string Authentication(const std::string& user, const std::string& password) {
  std::string message(1, static_cast<char>(kAuthenticationVersion));
  AppendText(message, user);
  AppendText(message, password);
  return message;
}

std::string ConnectRequest(const BYTE* destination) {
  std::string message = {static_cast<char>(kVersion), static_cast<char>(kCommandConnect), 0};
  AppendAddress(message, destination);
  return message;
}

std::string AssociateRequest() {
  return std::string("\x05\x03\x00\x01\x00\x00\x00\x00\x00\x00", 10);
}

std::string UdpRequestHeader(const BYTE* destination) {
  std::string message(3, '\0');
  AppendAddress(message, destination);
  return message;
}

size_t ReadUdpReplyHeader(const BYTE* datagram, size_t length, BYTE* source, int& sourceLength) {
  constexpr size_t kIPv4HeaderSize = 10;
  constexpr size_t kIPv6HeaderSize = 22;
  sourceLength = 0;
  if (length <= 4 || datagram[2] != 0) return 0;
  if (datagram[3] == kAddressIPv4 && length >= kIPv4HeaderSize) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    std::memcpy(&from.sin_addr, datagram + 4, 4);
    std::memcpy(&from.sin_port, datagram + 8, 2);
    std::memcpy(source, &from, sizeof from);
    sourceLength = sizeof from;
    return kIPv4HeaderSize;
  }
  if (datagram[3] == kAddressIPv6 && length >= kIPv6HeaderSize) {
    sockaddr_in6 from{};
    from.sin6_family = AF_INET6;
    std::memcpy(&from.sin6_addr, datagram + 4, 16);
    std::memcpy(&from.sin6_port, datagram + 20, 2);
    std::memcpy(source, &from, sizeof from);
    sourceLength = sizeof from;
    return kIPv6HeaderSize;
  }
  return 0;
}

}  // namespace Socks5
