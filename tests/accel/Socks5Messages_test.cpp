#include "Socks5Messages.h"

#include <gtest/gtest.h>

#include "socket_addresses.h"
#include "test_support.h"

namespace {

TEST(Socks5Messages, AreByteExact) {
  BYTE ipv4[nfapi::kSocketAddressSize], ipv6[nfapi::kSocketAddressSize];
  testaddress::IPv4(ipv4, "198.18.0.1", 80);
  testaddress::IPv6Loopback(ipv6, 443);
  using testsupport::ToHex;
  EXPECT_EQ(ToHex(Socks5::Greeting("")), "050100");
  EXPECT_EQ(ToHex(Socks5::Greeting("user")), "050102");
  EXPECT_EQ(ToHex(Socks5::Authentication("ab", "")), "0102616200");
  EXPECT_EQ(ToHex(Socks5::Authentication("ab", "xyz")), "010261620378797a");
  EXPECT_EQ(ToHex(Socks5::ConnectRequest(ipv4)), "05010001c61200010050");
  EXPECT_EQ(ToHex(Socks5::ConnectRequest(ipv6)), "0501000400000000000000000000000000000001" "01bb");
  EXPECT_EQ(ToHex(Socks5::AssociateRequest()), "05030001000000000000");
  EXPECT_EQ(ToHex(Socks5::UdpRequestHeader(ipv4)), "00000001c61200010050");
  EXPECT_EQ(ToHex(Socks5::UdpRequestHeader(ipv6)), "0000000400000000000000000000000000000001" "01bb");
}

TEST(Socks5Messages, CredentialsAreCutAtWhatALengthByteHolds) {
  std::string message = Socks5::Authentication(std::string(300, 'u'), std::string(256, 'p'));
  ASSERT_EQ(message.size(), 1u + 1 + 255 + 1 + 255);
  EXPECT_EQ(static_cast<unsigned char>(message[1]), 255);
  EXPECT_EQ(static_cast<unsigned char>(message[257]), 255);
}

}  // namespace
