/*
 * Checks WSAStringToAddressA and inet_addr against fixed cases. Each table case parses its text
 * for one family into a buffer filled with a marker byte. It then expects either SOCKET_ERROR with
 * the listed WSA error, or the listed length, port and address bytes. Two plain tests cover a
 * short buffer and the byte-order helpers.
 */
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cctype>
#include <cstring>

namespace {

struct AddressCase {
  const char* text;
  int family;
  // When nonzero, the remaining fields are unused and may be zero or null.
  int result;  // 0, or the WSA error
  // Expected reported size: 16 for sockaddr_in, 28 for sockaddr_in6.
  int length;
  USHORT port;  // host order
  const char* bytes;  // the 4 or 16 address bytes
};

class AddressText : public testing::TestWithParam<AddressCase> {};

TEST_P(AddressText, ParsesAsWindowsDoes) {
  const AddressCase& c = GetParam();
  // 28 bytes fits the larger sockaddr_in6, so every case parses into the same buffer.
  char buffer[28];
  // The 0x5a marker makes the sin_zero check catch any padding byte the call leaves unwritten.
  std::memset(buffer, 0x5a, sizeof buffer);
  INT length = sizeof buffer;
  std::string text = c.text;
  // length goes in as the buffer size and comes back as the bytes written.
  int result = WSAStringToAddressA(text.data(), c.family, nullptr, reinterpret_cast<sockaddr*>(buffer), &length);
  if (c.result != 0) {
    EXPECT_EQ(result, SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), c.result);
    return;
  }
  ASSERT_EQ(result, 0);
  EXPECT_EQ(length, c.length);
  if (c.family == AF_INET) {
    sockaddr_in address;
    std::memcpy(&address, buffer, sizeof address);
    EXPECT_EQ(address.sin_family, AF_INET);
    EXPECT_EQ(ntohs(address.sin_port), c.port);
    EXPECT_EQ(std::memcmp(&address.sin_addr, c.bytes, 4), 0);
    EXPECT_EQ(std::memcmp(address.sin_zero, "\0\0\0\0\0\0\0\0", 8), 0);
  } else {
    sockaddr_in6 address;
    std::memcpy(&address, buffer, sizeof address);
    EXPECT_EQ(address.sin6_family, 23);
    EXPECT_EQ(ntohs(address.sin6_port), c.port);
    EXPECT_EQ(std::memcmp(&address.sin6_addr, c.bytes, 16), 0);
  }
}

const char kLoopback6[] = "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\1";
INSTANTIATE_TEST_SUITE_P(
    Cases, AddressText,
    testing::Values(AddressCase{"127.0.0.1:10809", AF_INET, 0, 16, 10809, "\x7f\0\0\x01"},
                    AddressCase{"198.18.0.1", AF_INET, 0, 16, 0, "\xc6\x12\0\x01"},
                    AddressCase{"127.1", AF_INET, 0, 16, 0, "\x7f\0\0\x01"},
                    AddressCase{"[::1]:1080", AF_INET6, 0, 28, 1080, kLoopback6},
                    AddressCase{"::1", AF_INET6, 0, 28, 0, kLoopback6},
                    AddressCase{"127.0.0.1:70000", AF_INET, WSAEINVAL, 0, 0, nullptr},
                    AddressCase{"localhost:80", AF_INET, WSAEINVAL, 0, 0, nullptr},
                    AddressCase{"::1", AF_INET, WSAEINVAL, 0, 0, nullptr},
                    AddressCase{"127.0.0.1", AF_INET6, WSAEINVAL, 0, 0, nullptr},
                    AddressCase{"[::1", AF_INET6, WSAEINVAL, 0, 0, nullptr}),
    // The text as a name, with the family asked for: "127_0_0_1_10809_v4".
    [](const testing::TestParamInfo<AddressCase>& info) {
      std::string name;
      // The unsigned char cast keeps isalnum defined for bytes above 127, which a plain char could
      // hold as negative values.
      for (char c : std::string(info.param.text)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name + (info.param.family == AF_INET ? "_v4" : "_v6");
    });

TEST(AddressText, ReportsTheLengthItNeedsWhenTheBufferIsShort) {
  // 16 bytes is too short for the 28-byte sockaddr_in6 the text needs.
  char buffer[16];
  INT length = sizeof buffer;
  char text[] = "[::1]:80";
  EXPECT_EQ(WSAStringToAddressA(text, AF_INET6, nullptr, reinterpret_cast<sockaddr*>(buffer), &length),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  // On WSAEFAULT the call still writes back the size it needed.
  EXPECT_EQ(length, 28);
}

TEST(AddressText, InetAddrGivesNetworkOrderOrNone) {
  EXPECT_EQ(inet_addr("127.0.0.1"), htonl(INADDR_LOOPBACK));
  EXPECT_EQ(inet_addr("255.0.0.0"), htonl(0xff000000u));
  EXPECT_EQ(inet_addr("not an address"), INADDR_NONE);
  // Expects the swapped bytes, which holds only on a little-endian host.
  EXPECT_EQ(htons(0x1234), 0x3412);
  EXPECT_EQ(ntohl(htonl(0x01020304u)), 0x01020304u);
}

}  // namespace
