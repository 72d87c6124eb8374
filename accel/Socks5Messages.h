// The SOCKS5 client messages (RFC 1928, with RFC 1929's user and password method) that both
// local proxies send. Addresses come in the 28-byte socket address field of the driver records
// (Windows layout, port and address in network byte order) and go out as literal addresses.
#pragma once

#include <windows.h>

#include <string>

namespace Socks5 {

constexpr BYTE kVersion = 0x05;
constexpr BYTE kAuthenticationVersion = 0x01;
constexpr BYTE kMethodNone = 0x00;
constexpr BYTE kMethodUserPassword = 0x02;
constexpr BYTE kCommandConnect = 0x01;
constexpr BYTE kCommandUdpAssociate = 0x03;
constexpr BYTE kAddressIPv4 = 0x01;
constexpr BYTE kAddressDomain = 0x03;
constexpr BYTE kAddressIPv6 = 0x04;
constexpr BYTE kReplySucceeded = 0x00;

// One method offered: user and password when a user is set, else none.
std::string Greeting(const std::string& user);
// Each text is cut at 255 bytes, the most a length byte can announce.
std::string Authentication(const std::string& user, const std::string& password);
// CONNECT to the destination: IPv4 for family 2, IPv6 (22 bytes) for any other family.
std::string ConnectRequest(const BYTE* destination);
// UDP ASSOCIATE for 0.0.0.0:0: the server takes datagrams from this client's address.
std::string AssociateRequest();
// The header in front of each datagram to the relay, for the same destinations as above.
std::string UdpRequestHeader(const BYTE* destination);

// The header in front of each datagram from the relay (RSV RSV FRAG ATYP ADDR PORT): the sender
// goes into `source` (a socket address field, 28 bytes, zero past the address) with its length,
// and the header's length is returned. 0 for a datagram that names no IPv4 or IPv6 sender whole, or is a fragment.
size_t ReadUdpReplyHeader(const BYTE* datagram, size_t length, BYTE* source, int& sourceLength);

}  // namespace Socks5
