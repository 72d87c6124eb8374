// The driver protocol's record header, record codes and I/O control codes.
#pragma once

#include <cstring>

#include "win32/types.h"

namespace nfapi {

enum DriverRecordCode : int {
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
  // Neither side sends it, yet the event queues count it among a connection's codes.
  kTcpReserved = 30,
};

#pragma pack(push, 1)
struct DriverRecord {
  int code;
  ULONGLONG endpointId;
  DWORD length;
};
#pragma pack(pop)
static_assert(sizeof(DriverRecord) == 16, "the record header is 16 bytes");

constexpr DWORD kDriverRecordHeaderSize = sizeof(DriverRecord);
// What a close record (1 or 9) may carry, kept as the endpoint's close block.
constexpr DWORD kCloseBlockSize = 16;
// The largest TCP data record and the room of a chunk made from a driver record.
constexpr DWORD kMaxDataPayload = 131072;
// A datagram payload (records 10 and 11): the remote address, the UdpOptions head (flags and
// the options length), then the option bytes and the data.
constexpr DWORD kDatagramOptionsOffset = 28;
constexpr DWORD kDatagramOptionsLengthOffset = 32;
constexpr DWORD kDatagramDataOffset = 36;
// An IP packet payload (records 28 and 29): the IpPacketInfo, then the packet.
constexpr DWORD kIpPacketInfoSize = 22;
// A TCP option payload (record 23): four constants of the driver, the option value, the option
// length, the option bytes and padding.
constexpr DWORD kTcpOptionConstants[] = {1025, 0, 512, 768};
constexpr DWORD kTcpOptionValueOffset = 16;
constexpr DWORD kTcpOptionLengthOffset = 20;
constexpr DWORD kTcpOptionBytesOffset = 24;
constexpr DWORD kTcpOptionPadding = 3;

// Headers lie unaligned in the shared buffers: always copied, never cast in place.
inline DriverRecord ReadRecordHeader(const BYTE* at) {
  DriverRecord header;
  std::memcpy(&header, at, sizeof header);
  return header;
}

enum EndpointKind : int { kNoEndpoint = 0, kTcpEndpoint = 1, kUdpEndpoint = 2 };

inline EndpointKind EndpointKindOfCode(int code) {
  if ((code >= kTcpConnected && code <= kTcpCanSend) || code == kTcpConnectRequest || code == kTcpReinject ||
      code == kTcpReserved)
    return kTcpEndpoint;
  if ((code >= kUdpCreated && code <= kUdpCanSend) || code == kUdpConnectRequest) return kUdpEndpoint;
  return kNoEndpoint;
}

constexpr DWORD kIoctlMapBuffers = 0x12C800;
constexpr DWORD kIoctlTcpLocalAddress = 0x220194;  // a record header and the address it fills in
constexpr DWORD kIoctlProcessPath = 0x220198;
constexpr DWORD kIoctlDriverType = 0x22019C;
constexpr DWORD kIoctlTcpAbort = 0x2201A0;
// What these five mean is the driver's; the client passes them on as given.
constexpr DWORD kIoctlQuestion = 0x2201A4;      // 16 bytes in, a zero or nonzero word out
constexpr DWORD kIoctlOneWord = 0x2201A8;       // one word in
constexpr DWORD kIoctlThreeWords = 0x2201AC;    // three words in
constexpr DWORD kIoctlThreeMoreWords = 0x2201B0;  // three words in
constexpr DWORD kIoctlWordAndBlock = 0x2201B4;  // a word and a 16-byte block in
// The blocks of the question, of the word-and-block control and of the driver info answer.
constexpr DWORD kIoctlBlockSize = 16;
constexpr DWORD kIoctlDriverInfo = 0x2201B8;
constexpr DWORD kIoctlRulesBegin = 0x2201BC;
constexpr DWORD kIoctlRulesAdd = 0x2201C0;
constexpr DWORD kIoctlRulesCommit = 0x2201C4;
constexpr DWORD kIoctlBindingRuleHead = 0x2201C8;
constexpr DWORD kIoctlBindingRuleTail = 0x2201CC;
constexpr DWORD kIoctlBindingRulesDelete = 0x2201D0;
constexpr DWORD kIoctlRuleExHead = 0x2201D4;
constexpr DWORD kIoctlRuleExTail = 0x2201D8;
constexpr DWORD kIoctlRulesExAdd = 0x2201DC;

// The mapping request's answer: four 64-bit values.
struct SharedBuffers {
  ULONGLONG inboundAddress;
  ULONGLONG inboundLength;
  ULONGLONG outboundAddress;
  ULONGLONG outboundLength;
};
static_assert(sizeof(SharedBuffers) == 32, "the mapping answer is 32 bytes");

}  // namespace nfapi
