/*
 * Checks the SOCKS5 message builders byte for byte against hex, the cutting of over-long
 * credentials to what a length byte holds, and the reading of UDP reply headers sent back by a
 * relay. Each test builds or parses with the Socks5 functions and compares through the hex helpers
 * of test_support, so an expected string is the exact wire form, spaces only for reading.
 */
#include "Socks5Messages.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "socket_addresses.h"
#include "test_support.h"

namespace {

TEST(Socks5Messages, AreByteExact) {
  // Both buffers are sized for any socket address; the testaddress helpers fill in the family, the
  // port and the address.
  BYTE ipv4[nfapi::kSocketAddressSize], ipv6[nfapi::kSocketAddressSize];
  testaddress::IPv4(ipv4, "198.18.0.1", 80);
  testaddress::IPv6Loopback(ipv6, 443);
  using testsupport::ToHex;
  // A greeting offers one method: 00 when no user is given, 02 (username and password) when one
  // is.
  EXPECT_EQ(ToHex(Socks5::Greeting("")), "050100");
  EXPECT_EQ(ToHex(Socks5::Greeting("user")), "050102");
  // Authentication is version 01, the name's length byte and name, then the password's length byte
  // and password; an empty password still carries its zero length byte.
  EXPECT_EQ(ToHex(Socks5::Authentication("ab", "")), "0102616200");
  EXPECT_EQ(ToHex(Socks5::Authentication("ab", "xyz")), "010261620378797a");
  EXPECT_EQ(ToHex(Socks5::ConnectRequest(ipv4)), "05010001c61200010050");
  EXPECT_EQ(ToHex(Socks5::ConnectRequest(ipv6)), "0501000400000000000000000000000000000001" "01bb");
  // The associate request names no client address: IPv4 address type with an all-zero address and
  // port.
  EXPECT_EQ(ToHex(Socks5::AssociateRequest()), "05030001000000000000");
  // The UDP header is two reserved bytes and fragment 00, then the same address type, address and
  // port as in the connect request.
  EXPECT_EQ(ToHex(Socks5::UdpRequestHeader(ipv4)), "00000001c61200010050");
  EXPECT_EQ(ToHex(Socks5::UdpRequestHeader(ipv6)), "0000000400000000000000000000000000000001" "01bb");
}

TEST(Socks5Messages, CredentialsAreCutAtWhatALengthByteHolds) {
  std::string message = Socks5::Authentication(std::string(300, 'u'), std::string(256, 'p'));
  // 300 and 256 both exceed 255, so each is cut to 255: 1 version + 1 length + 255 + 1 length +
  // 255 = 513 bytes.
  ASSERT_EQ(message.size(), 1u + 1 + 255 + 1 + 255);
  EXPECT_EQ(static_cast<unsigned char>(message[1]), 255);
  // The password's length byte sits after the version, the name's length byte and the 255 name
  // bytes: 1 + 1 + 255 = 257.
  EXPECT_EQ(static_cast<unsigned char>(message[257]), 255);
}

// A header from the relay is read only when the whole of its sender came: 10 bytes for IPv4, 22
// for IPv6. The sender comes out as a socket address field of its family.
TEST(Socks5Messages, AUdpReplyHeaderIsReadOnlyWhenItsSenderCameWhole) {
  const std::string loopback6 = "00000000000000000000000000000001";
  // The expected sender follows the sockaddr_in or sockaddr_in6 layout: family in host order, then
  // port and address in network order, with zero padding up to the structure's size.
  struct Case {
    const char* name;
    std::string datagram;
    size_t header;
    std::string source;  // hex of the sender field, as long as its length
  } cases[] = {
      {"IPv4 whole", "00000001 c6120001 1f90 6869", 10, "0200 1f90 c6120001 0000000000000000"},
      {"IPv4 one byte short", "00000001 c6120001 1f", 0, ""},
      {"IPv6 whole", "00000004" + loopback6 + "01bb", 22, "1700 01bb 00000000" + loopback6 + "00000000"},
      {"IPv6 one byte short", "00000004" + loopback6 + "01", 0, ""},
      {"only the head", "00000001", 0, ""},
      {"a fragment", "00000101 c6120001 1f90", 0, ""},
      {"a domain name", "00000003 05 72656c6179 1f90", 0, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> datagram = testsupport::Hex(c.datagram);
    BYTE source[nfapi::kSocketAddressSize] = {};
    int sourceLength = -1;
    // Any rejected header (short, fragmented or named by a domain) is expected to return 0 and an
    // empty sender.
    EXPECT_EQ(Socks5::ReadUdpReplyHeader(datagram.data(), datagram.size(), source, sourceLength), c.header) << c.name;
    EXPECT_EQ(testsupport::ToHex(source, static_cast<size_t>(sourceLength)), testsupport::ToHex(testsupport::Hex(c.source)))
        << c.name;
  }
}

}  // namespace
