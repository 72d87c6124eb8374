// The socket tables of /proc/net (tcp, tcp6, udp, udp6), parsed into IP Helper rows.
#pragma once

#include <string>
#include <vector>

#include "win32/iphlpapi.h"

namespace win32 {

// text: a whole file; ipv6 for tcp6 and udp6. Lines that do not parse are skipped.
std::vector<MIB_TCPROW> ParseTcpTable(const std::string& text, bool ipv6);
std::vector<MIB_UDPROW> ParseUdpTable(const std::string& text, bool ipv6);

}  // namespace win32
