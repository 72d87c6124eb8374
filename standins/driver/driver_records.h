// The records that cross the device, as the driver side sees them: packed, little-endian,
// every address a 28-byte socket address field (family 2 or 23, port in network order).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace kestrixd {

constexpr std::size_t kAddressSize = 28;
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kTcpConnInfoSize = 67;
constexpr std::size_t kUdpConnInfoSize = 34;
constexpr std::size_t kUdpConnRequestSize = 66;
constexpr std::size_t kRuleSize = 83;
constexpr std::size_t kRuleExSize = 603;
constexpr std::size_t kBindingRuleSize = 586;
constexpr std::size_t kMaxData = 131072;
constexpr std::size_t kDatagramHeaderSize = 36;  // remote address, options flags, options length
constexpr std::size_t kIpPacketInfoSize = 22;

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
};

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

constexpr std::uint8_t kOutbound = 2;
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
