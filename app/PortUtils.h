#pragma once

#include <cstdint>
#include <vector>

// True when an IPv4 TCP socket cannot be bound to 0.0.0.0:port (no address reuse).
bool IsPortBusy(std::uint16_t port);
// The preferred port when no row of the TCP table uses it, else the first port from 49152 that
// no row uses; 0 when there is none.
std::uint16_t PickFreePort(std::uint16_t preferred);
// The same, never choosing one of taken: the session picks its two ports with it, so that they
// never come out equal when both preferred ports are busy.
std::uint16_t PickFreePort(std::uint16_t preferred, const std::vector<std::uint16_t>& taken);
// The local ports of the TCP (UDP) table, ascending, duplicates kept; empty when unreadable.
std::vector<std::uint16_t> GetUsedTcpPorts();
std::vector<std::uint16_t> GetUsedUdpPorts();
// The first port from 49152 that no TCP row uses; 0 when none below 65535.
std::uint16_t FindFreeTcpPort();
// The first port in [from, to) that no UDP row uses; 0 when none.
std::uint16_t FindFreeUdpPort(std::uint16_t from, std::uint16_t to);
// The first port in [from, to) that neither table uses; 0 when none.
std::uint16_t FindFreePort(std::uint16_t from, std::uint16_t to);
// 0 when a TCP row has the local port, 1 when none has, -1 when the table cannot be read.
int FindTcpPortEntry(std::uint16_t port);
// True when a row of the TCP table listens on the local port; false also when the table cannot
// be read.
bool IsTcpPortListening(std::uint16_t port);
