// The records that cross the filter-driver client's interface. Every record is packed and
// little-endian exactly as the driver lays it out; members are copied with memcpy where a record
// sits unaligned in a buffer.
#pragma once

#include <cstddef>

#include "win32/types.h"

namespace nfapi {

// Socket address field: family (2 IPv4, 23 IPv6), port in network byte order, then the address.
constexpr std::size_t kSocketAddressSize = 28;
constexpr std::size_t kSocketAddressV4Size = 16;
constexpr WORD kFamilyIpv4 = 2;
constexpr WORD kFamilyIpv6 = 23;
constexpr int kMaxProcessName = 260;

enum ResultCode : int {
  kSuccess = 0,
  kFailure = -1,          // missing argument, allocation, refused by the driver, datagram too long
  kUnknownEndpoint = -2,  // no connection or endpoint with that id
  kNotInitialized = -3,   // no control device
  kWriteFailed = -4,      // the driver did not take the write, or the record exceeds the outbound buffer
};

enum FilteringFlag : DWORD {
  kBlock = 0x1,            // abort the connection after the connect answer
  kFilter = 0x2,           // the connection's data comes to the handler
  kKeepFiltering = 0x8,    // TcpDisableFiltering leaves the connection alone
  kConnectRequest = 0x10,  // new connections are reported as connect requests
  kDeferredAnswer = 0x40,  // the application answers the connect request later
};

#pragma pack(push, 1)

struct TcpConnInfo {
  DWORD filteringFlags;
  DWORD processId;
  BYTE direction;
  WORD addressFamily;
  BYTE localAddress[kSocketAddressSize];
  BYTE remoteAddress[kSocketAddressSize];
};

struct UdpConnInfo {
  DWORD processId;
  WORD addressFamily;
  BYTE localAddress[kSocketAddressSize];
};

struct UdpConnRequest {
  DWORD filteringFlags;
  DWORD processId;
  WORD addressFamily;
  BYTE localAddress[kSocketAddressSize];
  BYTE remoteAddress[kSocketAddressSize];
};

// Travels with every datagram; optionsLength option bytes follow the 8-byte head.
struct UdpOptions {
  DWORD flags;
  DWORD optionsLength;
  BYTE options[1];
};
constexpr std::size_t kUdpOptionsHeadSize = 8;

struct FilterRule {
  int protocol;
  DWORD processId;
  BYTE direction;
  WORD localPort;
  WORD remotePort;
  WORD addressFamily;
  BYTE localIpAddress[16];
  BYTE localIpAddressMask[16];
  BYTE remoteIpAddress[16];
  BYTE remoteIpAddressMask[16];
  DWORD filteringFlags;
};

struct FilterRuleEx {
  int protocol;
  DWORD processId;
  BYTE direction;
  WORD localPort;
  WORD remotePort;
  WORD addressFamily;
  BYTE localIpAddress[16];
  BYTE localIpAddressMask[16];
  BYTE remoteIpAddress[16];
  BYTE remoteIpAddressMask[16];
  DWORD filteringFlags;
  WCHAR processName[kMaxProcessName];
};

// Outside processName the driver's binding fields are passed on as the caller filled them.
struct BindingRule {
  BYTE head[8];
  WCHAR processName[kMaxProcessName];
  BYTE tail[58];
};

// Passed on as given, but for bit 0 of byte 18: set, the packet must not be sent back.
struct IpPacketInfo {
  BYTE head[16];
  DWORD word;
  WORD tail;
};
constexpr std::size_t kIpPacketInfoNoReturnByte = 18;

#pragma pack(pop)

static_assert(sizeof(TcpConnInfo) == 67, "TcpConnInfo is 67 bytes");
static_assert(offsetof(TcpConnInfo, direction) == 8 && offsetof(TcpConnInfo, addressFamily) == 9 &&
                  offsetof(TcpConnInfo, localAddress) == 11 && offsetof(TcpConnInfo, remoteAddress) == 39,
              "TcpConnInfo layout");
static_assert(sizeof(UdpConnInfo) == 34, "UdpConnInfo is 34 bytes");
static_assert(offsetof(UdpConnInfo, addressFamily) == 4 && offsetof(UdpConnInfo, localAddress) == 6,
              "UdpConnInfo layout");
static_assert(sizeof(UdpConnRequest) == 66, "UdpConnRequest is 66 bytes");
static_assert(offsetof(UdpConnRequest, addressFamily) == 8 && offsetof(UdpConnRequest, localAddress) == 10 &&
                  offsetof(UdpConnRequest, remoteAddress) == 38,
              "UdpConnRequest layout");
static_assert(offsetof(UdpOptions, options) == kUdpOptionsHeadSize, "UdpOptions head is 8 bytes");
static_assert(sizeof(FilterRule) == 83, "FilterRule is 83 bytes");
static_assert(offsetof(FilterRule, direction) == 8 && offsetof(FilterRule, localPort) == 9 &&
                  offsetof(FilterRule, remotePort) == 11 && offsetof(FilterRule, addressFamily) == 13 &&
                  offsetof(FilterRule, localIpAddress) == 15 && offsetof(FilterRule, localIpAddressMask) == 31 &&
                  offsetof(FilterRule, remoteIpAddress) == 47 && offsetof(FilterRule, remoteIpAddressMask) == 63 &&
                  offsetof(FilterRule, filteringFlags) == 79,
              "FilterRule layout");
static_assert(sizeof(FilterRuleEx) == 603 && offsetof(FilterRuleEx, processName) == sizeof(FilterRule),
              "FilterRuleEx is a FilterRule and 260 wide characters");
static_assert(sizeof(BindingRule) == 586 && offsetof(BindingRule, processName) == 8, "BindingRule layout");
static_assert(sizeof(IpPacketInfo) == 22 && offsetof(IpPacketInfo, tail) == 20, "IpPacketInfo is 22 bytes");
static_assert(sizeof(WCHAR) == 2, "wide names are UTF-16");

}  // namespace nfapi
