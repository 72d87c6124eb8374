/*
 * Turns the text of the kernel's /proc/net socket tables into IP Helper TCP and UDP rows.
 * ForEachLine skips the heading, splits each line into slot, local, remote and state fields, and
 * parses both endpoints and the state as hex; a line that fails any of these steps gives no row.
 * The TCP parser maps the kernel's state number to a MIB state, while the UDP parser keeps only
 * the local endpoint.
 */
#include "net_table.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace win32 {
namespace {

struct Endpoint {
  DWORD address;  // network byte order
  DWORD port;     // network byte order, low 16 bits
};

// Accepts one to eight hex digits and nothing after them; strtoul stopping at any other character,
// such as a colon, rejects the field.
bool ParseHex(const std::string& text, unsigned long& value) {
  if (text.empty() || text.size() > 8) return false;
  char* end = nullptr;
  value = std::strtoul(text.c_str(), &end, 16);
  return end && *end == '\0';
}

// The kernel prints each 32-bit word of the address as it lies in memory, read as a host
// integer: on this host that integer is already the address in network byte order.
bool ParseAddress(const std::string& text, bool ipv6, DWORD& address) {
  unsigned long word;
  if (!ipv6) {
    // On a little-endian host "0100007F" reads as 0x0100007F, whose bytes in memory are 7F 00 00
    // 01, that is 127.0.0.1.
    if (text.size() != 8 || !ParseHex(text, word)) return false;
    address = static_cast<DWORD>(word);
    return true;
  }
  if (text.size() != 32) return false;
  DWORD words[4];
  for (int i = 0; i < 4; ++i) {
    if (!ParseHex(text.substr(static_cast<size_t>(i) * 8, 8), word)) return false;
    words[i] = static_cast<DWORD>(word);
  }
  bool leadingZero = words[0] == 0 && words[1] == 0;
  if (leadingZero && words[2] == htonl(0xFFFF)) address = words[3];  // IPv4-mapped
  else if (leadingZero && words[2] == 0 && words[3] == htonl(1)) address = htonl(INADDR_LOOPBACK);
  else address = 0;
  return true;
}

bool ParseEndpoint(const std::string& text, bool ipv6, Endpoint& endpoint) {
  auto colon = text.find(':');
  unsigned long port;
  if (colon == std::string::npos || !ParseAddress(text.substr(0, colon), ipv6, endpoint.address) ||
      !ParseHex(text.substr(colon + 1), port) || port > 0xFFFF)
    return false;
  // The port is printed as a host-order number, so "0050" parses to 80 and is swapped to network
  // order for the row.
  endpoint.port = htons(static_cast<uint16_t>(port));
  return true;
}

DWORD TcpState(unsigned long linuxState) {
  switch (linuxState) {
    case 0x01: return MIB_TCP_STATE_ESTAB;
    case 0x02: return MIB_TCP_STATE_SYN_SENT;
    case 0x03: return MIB_TCP_STATE_SYN_RCVD;
    case 0x04: return MIB_TCP_STATE_FIN_WAIT1;
    case 0x05: return MIB_TCP_STATE_FIN_WAIT2;
    case 0x06: return MIB_TCP_STATE_TIME_WAIT;
    case 0x08: return MIB_TCP_STATE_CLOSE_WAIT;
    case 0x09: return MIB_TCP_STATE_LAST_ACK;
    case 0x0A: return MIB_TCP_STATE_LISTEN;
    case 0x0B: return MIB_TCP_STATE_CLOSING;
    // Kernel states without a case here, such as 0x07, are reported as closed.
    default: return MIB_TCP_STATE_CLOSED;
  }
}

// Calls row(local, remote, state) for each line "sl local remote st ...", the heading skipped.
template <class Row>
void ForEachLine(const std::string& text, bool ipv6, Row row) {
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    Endpoint localEndpoint, remoteEndpoint;
    unsigned long stateValue;
    if (fields >> slot >> local >> remote >> state && ParseEndpoint(local, ipv6, localEndpoint) &&
        ParseEndpoint(remote, ipv6, remoteEndpoint) && ParseHex(state, stateValue))
      row(localEndpoint, remoteEndpoint, stateValue);
  }
}

}  // namespace

std::vector<MIB_TCPROW> ParseTcpTable(const std::string& text, bool ipv6) {
  std::vector<MIB_TCPROW> rows;
  ForEachLine(text, ipv6, [&](const Endpoint& local, const Endpoint& remote, unsigned long state) {
    rows.push_back({TcpState(state), local.address, local.port, remote.address, remote.port});
  });
  return rows;
}

std::vector<MIB_UDPROW> ParseUdpTable(const std::string& text, bool ipv6) {
  std::vector<MIB_UDPROW> rows;
  ForEachLine(text, ipv6, [&](const Endpoint& local, const Endpoint&, unsigned long) {
    rows.push_back({local.address, local.port});
  });
  return rows;
}

}  // namespace win32
