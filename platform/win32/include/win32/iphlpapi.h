// The IPv4 TCP and UDP tables of IP Helper, over /proc/net. On Linux a dual-stack socket shows
// only in the IPv6 files (tcp6, udp6) and still holds its port for IPv4, so the tables also list
// the IPv6 rows, their addresses mapped to IPv4: an IPv4-mapped address to itself, the
// unspecified and the loopback address to 0.0.0.0 and 127.0.0.1, any other to 0.0.0.0.
#pragma once

#include "types.h"

#define MIB_TCP_STATE_CLOSED 1
#define MIB_TCP_STATE_LISTEN 2
#define MIB_TCP_STATE_SYN_SENT 3
#define MIB_TCP_STATE_SYN_RCVD 4
#define MIB_TCP_STATE_ESTAB 5
#define MIB_TCP_STATE_FIN_WAIT1 6
#define MIB_TCP_STATE_FIN_WAIT2 7
#define MIB_TCP_STATE_CLOSE_WAIT 8
#define MIB_TCP_STATE_CLOSING 9
#define MIB_TCP_STATE_LAST_ACK 10
#define MIB_TCP_STATE_TIME_WAIT 11
#define MIB_TCP_STATE_DELETE_TCB 12

// Addresses and ports in network byte order; a port in the low 16 bits.
struct MIB_TCPROW {
  DWORD dwState;
  DWORD dwLocalAddr;
  DWORD dwLocalPort;
  DWORD dwRemoteAddr;
  DWORD dwRemotePort;
};
struct MIB_TCPTABLE {
  DWORD dwNumEntries;
  MIB_TCPROW table[1];
};
using PMIB_TCPTABLE = MIB_TCPTABLE*;

struct MIB_UDPROW {
  DWORD dwLocalAddr;
  DWORD dwLocalPort;
};
struct MIB_UDPTABLE {
  DWORD dwNumEntries;
  MIB_UDPROW table[1];
};
using PMIB_UDPTABLE = MIB_UDPTABLE*;

// size: in and out, in bytes. ERROR_INSUFFICIENT_BUFFER with the size needed when the table
// does not fit. order: sorted by local address and port, then remote address and port.
ULONG GetTcpTable(PMIB_TCPTABLE tcpTable, ULONG* size, BOOL order);
ULONG GetUdpTable(PMIB_UDPTABLE udpTable, ULONG* size, BOOL order);
