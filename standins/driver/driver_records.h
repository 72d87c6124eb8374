// The records that cross the device, as the driver side sees them: packed, little-endian,
// every address a 28-byte socket address field (family 2 or 23, port in network order).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace kestrixd {

// The socket address field: family, port (network order), then the IPv4 address, or the flow
// information and the IPv6 address.
constexpr std::size_t kAddressSize = 28;
constexpr std::size_t kAddressPortOffset = 2;
constexpr std::size_t kAddressIpv4Offset = 4;
constexpr std::size_t kAddressIpv6Offset = 8;
constexpr std::uint16_t kFamilyIpv4 = 2;
constexpr std::uint16_t kFamilyIpv6 = 23;

constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kTcpConnInfoSize = 67;
constexpr std::size_t kUdpConnInfoSize = 34;
constexpr std::size_t kUdpConnRequestSize = 66;
constexpr std::size_t kRuleSize = 83;
constexpr std::size_t kRuleExSize = 603;  // a rule, then its process name: 260 UTF-16 units
constexpr std::size_t kRuleExNameOffset = kRuleSize;
constexpr std::size_t kBindingRuleSize = 586;
constexpr std::size_t kCloseBlockSize = 16;
constexpr std::size_t kMaxData = 131072;
// A datagram payload (records 10 and 11): the remote address, the options' flags and length,
// then the option bytes and the data.
constexpr std::size_t kDatagramOptionsFlagsOffset = 28;
constexpr std::size_t kDatagramOptionsLengthOffset = 32;
constexpr std::size_t kDatagramHeaderSize = 36;
constexpr std::size_t kIpPacketInfoSize = 22;
// A TCP option payload (record 23): four constants, the option value, the option length, the
// option bytes and padding.
constexpr std::uint32_t kTcpOptionConstants[] = {1025, 0, 512, 768};
constexpr std::size_t kTcpOptionValueOffset = 16;
constexpr std::size_t kTcpOptionLengthOffset = 20;
constexpr std::size_t kTcpOptionBytesOffset = 24;
constexpr std::size_t kTcpOptionPadding = 3;

enum RecordCode : std::int32_t {
  kTcpConnected = 0,
  kTcpClosed = 1,
  kTcpReceive = 2,
  kTcpSend = 3,
  kTcpCanReceive = 4,
  kTcpCanSend = 5,
  kTcpSuspend = 6,
  kTcpResume = 7,
  kUdpCreated = 8,
  kUdpClosed = 9,
  kUdpReceive = 10,
  kUdpSend = 11,
  kUdpCanReceive = 12,
  kUdpCanSend = 13,
  kUdpSuspend = 14,
  kUdpResume = 15,
  kAddRuleHead = 16,
  kAddRuleTail = 17,
  kDeleteRules = 18,
  kTcpConnectRequest = 19,
  kUdpConnectRequest = 20,
  kUdpDisableFiltering = 22,
  kTcpSetOption = 23,
  kIsProxyProcess = 24,
  kTcpReinject = 25,
  kTcpDeferredClose = 27,
  kIpReceive = 28,
  kIpSend = 29,
  kTcpReserved = 30,  // sent by neither side
};

// The I/O controls. The five without a meaning of their own are answered and logged only.
enum IoControlCode : std::uint32_t {
  kIoctlMapBuffers = 0x12C800,
  kIoctlTcpLocalAddress = 0x220194,  // a record header {0, id, 28}, then the address filled in
  kIoctlProcessPath = 0x220198,
  kIoctlDriverType = 0x22019C,
  kIoctlTcpAbort = 0x2201A0,
  kIoctlQuestion = 0x2201A4,        // 16 bytes in, a nonzero word out
  kIoctlOneWord = 0x2201A8,
  kIoctlThreeWords = 0x2201AC,
  kIoctlThreeMoreWords = 0x2201B0,
  kIoctlWordAndBlock = 0x2201B4,    // a word and a 16-byte block
  kIoctlDriverInfo = 0x2201B8,      // a 4-byte key in, 16 bytes out
  kIoctlRulesBegin = 0x2201BC,
  kIoctlRulesAdd = 0x2201C0,
  kIoctlRulesCommit = 0x2201C4,
  kIoctlBindingRuleHead = 0x2201C8,
  kIoctlBindingRuleTail = 0x2201CC,
  kIoctlBindingRulesDelete = 0x2201D0,
  kIoctlRuleExHead = 0x2201D4,
  kIoctlRuleExTail = 0x2201D8,
  kIoctlRulesExAdd = 0x2201DC,
};
constexpr std::size_t kLocalAddressQuestionSize = kHeaderSize + kAddressSize;
constexpr std::size_t kIoctlBlockSize = 16;
constexpr std::size_t kMapBuffersAnswerSize = 32;  // four 64-bit values

#pragma pack(push, 1)
struct RecordHeader {
  std::int32_t code;
  std::uint64_t endpointId;
  std::uint32_t length;
};
struct TcpConnInfo {
  std::uint32_t filteringFlags;
  std::uint32_t processId;
  std::uint8_t direction;
  std::uint16_t addressFamily;
  std::uint8_t localAddress[kAddressSize];
  std::uint8_t remoteAddress[kAddressSize];
};
struct UdpConnInfo {
  std::uint32_t processId;
  std::uint16_t addressFamily;
  std::uint8_t localAddress[kAddressSize];
};
struct UdpConnRequest {
  std::uint32_t filteringFlags;
  std::uint32_t processId;
  std::uint16_t addressFamily;
  std::uint8_t localAddress[kAddressSize];
  std::uint8_t remoteAddress[kAddressSize];
};
struct FilterRule {
  std::int32_t protocol;
  std::uint32_t processId;
  std::uint8_t direction;
  std::uint16_t localPort;
  std::uint16_t remotePort;
  std::uint16_t addressFamily;
  std::uint8_t localIpAddress[16];
  std::uint8_t localIpAddressMask[16];
  std::uint8_t remoteIpAddress[16];
  std::uint8_t remoteIpAddressMask[16];
  std::uint32_t filteringFlags;
};
#pragma pack(pop)
static_assert(sizeof(RecordHeader) == kHeaderSize);
static_assert(sizeof(TcpConnInfo) == kTcpConnInfoSize);
static_assert(sizeof(UdpConnInfo) == kUdpConnInfoSize);
static_assert(sizeof(UdpConnRequest) == kUdpConnRequestSize);
static_assert(sizeof(FilterRule) == kRuleSize);

constexpr std::int32_t kProtocolTcp = 6;  // FilterRule::protocol, as IP numbers them
constexpr std::int32_t kProtocolUdp = 17;
constexpr std::uint8_t kOutbound = 2;
constexpr std::uint32_t kFlagBlock = 0x1;
constexpr std::uint32_t kFlagFilter = 0x2;
constexpr std::uint32_t kFlagConnectRequest = 0x10;

using Bytes = std::vector<std::uint8_t>;

// A whole record: header and payload.
Bytes MakeRecord(std::int32_t code, std::uint64_t endpointId, const void* payload, std::size_t length);

template <class T>
Bytes AsBytes(const T& value) {
  Bytes bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

}  // namespace kestrixd
