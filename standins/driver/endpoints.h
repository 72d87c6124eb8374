// The endpoints kestrixd has reported to the client or learnt of from the tests' records.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "driver_records.h"

namespace kestrixd {

struct TcpEndpoint {
  TcpConnInfo info;
  std::uint8_t bound[kAddressSize];  // the local address the local-address I/O control gives
};

struct Endpoints {
  // Codes whose endpoint id names a TCP connection or a UDP endpoint.
  static bool IsTcpCode(std::int32_t code);
  static bool IsUdpCode(std::int32_t code);
  // An id named by a record of the tests becomes known, so that the client's records about it
  // pass the check like those about the endpoints kestrixd made itself.
  void Learn(std::int32_t code, std::uint64_t id);

  std::map<std::uint64_t, TcpEndpoint> tcp;  // open connections
  std::map<std::uint64_t, UdpConnInfo> udp;  // open endpoints
  std::set<std::uint64_t> knownTcp;  // every id reported, also closed ones: late records stay valid
  std::set<std::uint64_t> knownUdp;
  std::map<std::string, std::uint64_t> udpByLocal;  // "IP:PORT" of each open endpoint
  // The driver has one slot per endpoint for a posted inbound datagram: these endpoints' slots
  // hold one that no record 12 has gone out for yet.
  std::set<std::uint64_t> udpSlotsFull;
  std::uint64_t nextTcp = 1;
  std::uint64_t nextUdp = (1ull << 32) + 1;  // apart from the TCP ids, so a mix-up shows
};

}  // namespace kestrixd
