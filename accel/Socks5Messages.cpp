#include "Socks5Messages.h"

#include <algorithm>
#include <cstring>

#include "nfapi/socket_address.h"

namespace Socks5 {

namespace {

// Where a SOCKS5 address type's address stands in a socket address field, and how long it is.
struct AddressType {
  BYTE type;
  WORD family;
  size_t offset;  // in the field, after the family and the port (and IPv6's flow information)
  size_t size;
};
constexpr AddressType kIPv4{kAddressIPv4, nfapi::kFamilyIpv4, 4, 4};
constexpr AddressType kIPv6{kAddressIPv6, nfapi::kFamilyIpv6, 8, 16};

// Address type, address and port of a destination, as CONNECT requests and UDP headers carry it.
void AppendAddress(std::string& message, const BYTE* destination) {
  const AddressType& as = nfapi::AddressFamily(destination) == nfapi::kFamilyIpv4 ? kIPv4 : kIPv6;
  const USHORT port = nfapi::AddressPort(destination);
  message += static_cast<char>(as.type);
  message.append(reinterpret_cast<const char*>(destination + as.offset), as.size);
  message.append(reinterpret_cast<const char*>(&port), sizeof port);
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
  constexpr size_t kAddressAt = 4;  // after RSV RSV FRAG ATYP
  sourceLength = 0;
  if (length <= kAddressAt || datagram[2] != 0) return 0;
  const AddressType* as = datagram[3] == kAddressIPv4 ? &kIPv4 : datagram[3] == kAddressIPv6 ? &kIPv6 : nullptr;
  if (!as) return 0;
  const size_t headerSize = kAddressAt + as->size + 2;
  if (length < headerSize) return 0;
  USHORT port;
  std::memcpy(&port, datagram + kAddressAt + as->size, sizeof port);
  sourceLength = nfapi::UnspecifiedAddress(as->family, port, source);
  std::memcpy(source + as->offset, datagram + kAddressAt, as->size);
  return headerSize;
}

}  // namespace Socks5
