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
// The largest TCP data record and the room of a chunk made from a driver record.
constexpr DWORD kMaxDataPayload = 131072;
// Offsets inside a datagram payload (records 10 and 11).
constexpr DWORD kDatagramOptionsOffset = 28;
constexpr DWORD kDatagramDataOffset = 36;
constexpr DWORD kIpPacketInfoSize = 22;

// Headers lie unaligned in the shared buffers: always copied, never cast in place.
inline DriverRecord ReadRecordHeader(const BYTE* at) {
  DriverRecord header;
  std::memcpy(&header, at, sizeof header);
  return header;
}

enum EndpointKind : int { kNoEndpoint = 0, kTcpEndpoint = 1, kUdpEndpoint = 2 };

inline EndpointKind EndpointKindOfCode(int code) {
  if ((code >= 0 && code <= 5) || code == 19 || code == 25 || code == 30) return kTcpEndpoint;
  if ((code >= 8 && code <= 13) || code == 20) return kUdpEndpoint;
  return kNoEndpoint;
}

constexpr DWORD kIoctlMapBuffers = 0x12C800;
constexpr DWORD kIoctlTcpLocalAddress = 0x220194;
constexpr DWORD kIoctlProcessPath = 0x220198;
constexpr DWORD kIoctlDriverType = 0x22019C;
constexpr DWORD kIoctlTcpAbort = 0x2201A0;
constexpr DWORD kIoctlA4 = 0x2201A4;
constexpr DWORD kIoctlA8 = 0x2201A8;
constexpr DWORD kIoctlAC = 0x2201AC;
constexpr DWORD kIoctlB0 = 0x2201B0;
constexpr DWORD kIoctlB4 = 0x2201B4;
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
