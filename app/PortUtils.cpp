#include "PortUtils.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace {

constexpr std::uint16_t kDynamicPorts = 49152;

// A row's port lies in network byte order in the first two bytes of its field.
std::uint16_t RowPort(const DWORD& field) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&field);
  return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

// Reads an IP Helper table into a block of the size it asks for. The table may grow between
// the size query and the read, so a too-small answer is retried a few times.
template <class Table>
bool ReadTable(ULONG (*read)(Table*, ULONG*, BOOL), std::vector<unsigned char>& block) {
  ULONG size = 0;
  ULONG result = read(nullptr, &size, FALSE);
  for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    block.assign(size, 0);
    result = read(reinterpret_cast<Table*>(block.data()), &size, FALSE);
  }
  return result == NO_ERROR;
}

template <class Table>
std::vector<std::uint16_t> LocalPorts(ULONG (*read)(Table*, ULONG*, BOOL)) {
  std::vector<unsigned char> block;
  std::vector<std::uint16_t> ports;
  if (!ReadTable(read, block)) return ports;
  const auto* table = reinterpret_cast<const Table*>(block.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i)
    ports.push_back(RowPort(table->table[i].dwLocalPort));
  std::sort(ports.begin(), ports.end());
  return ports;
}

bool Holds(const std::vector<std::uint16_t>& ports, std::uint16_t port) {
  return std::find(ports.begin(), ports.end(), port) != ports.end();
}

// The first port in [from, to) that none of the lists holds; 0 when none.
std::uint16_t FirstPortNotIn(std::uint16_t from, std::uint16_t to,
                             std::initializer_list<const std::vector<std::uint16_t>*> lists) {
  for (std::uint32_t port = from; port < to; ++port) {
    bool used = std::any_of(lists.begin(), lists.end(),
                            [port](const auto* list) { return Holds(*list, static_cast<std::uint16_t>(port)); });
    if (!used) return static_cast<std::uint16_t>(port);
  }
  return 0;
}

// True when a row of the (sorted) TCP table has the local port; false also when the table
// cannot be read, after saying why on standard output.
bool TcpTableHoldsPort(std::uint16_t port, bool& readable) {
  ULONG size = sizeof(MIB_TCPTABLE);
  auto* table = static_cast<MIB_TCPTABLE*>(std::malloc(size));
  ULONG result = table ? GetTcpTable(table, &size, TRUE) : ERROR_NOT_ENOUGH_MEMORY;
  if (result == ERROR_INSUFFICIENT_BUFFER) {
    std::free(table);
    table = static_cast<MIB_TCPTABLE*>(std::malloc(size));
    result = table ? GetTcpTable(table, &size, TRUE) : ERROR_NOT_ENOUGH_MEMORY;
  }
  readable = result == NO_ERROR;
  if (!table) {
    std::printf("Error allocating memory\n");
  } else if (!readable) {
    std::printf("\tGetTcpTable failed with %lu\n", static_cast<unsigned long>(result));
  }
  bool holds = false;
  if (readable) {
    std::printf("\tNumber of entries: %lu\n", static_cast<unsigned long>(table->dwNumEntries));
    for (DWORD i = 0; i < table->dwNumEntries && !holds; ++i)
      holds = RowPort(table->table[i].dwLocalPort) == port;
  }
  std::free(table);
  return holds;
}

// 0 when a row of the TCP table matches, 1 when none does, -1 when the table cannot be read.
template <class Match>
int FindTcpRow(const Match& matches) {
  std::vector<unsigned char> block;
  if (!ReadTable(&GetTcpTable, block)) return -1;
  const auto* table = reinterpret_cast<const MIB_TCPTABLE*>(block.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i)
    if (matches(table->table[i])) return 0;
  return 1;
}

}  // namespace

bool IsPortBusy(std::uint16_t port) {
  boost::asio::io_context context;
  boost::asio::ip::tcp::socket socket(context);
  boost::system::error_code error;
  socket.open(boost::asio::ip::tcp::v4(), error);
  if (error) return true;
  socket.bind(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::any(), port), error);
  bool busy = static_cast<bool>(error);
  socket.close(error);
  return busy;
}

std::uint16_t PickFreePort(std::uint16_t preferred) { return PickFreePort(preferred, {}); }

std::uint16_t PickFreePort(std::uint16_t preferred, const std::vector<std::uint16_t>& taken) {
  bool readable = false;
  if (!TcpTableHoldsPort(preferred, readable) && readable && !Holds(taken, preferred)) return preferred;
  std::vector<std::uint16_t> used = GetUsedTcpPorts();
  return FirstPortNotIn(kDynamicPorts, 65535, {&used, &taken});
}

std::vector<std::uint16_t> GetUsedTcpPorts() { return LocalPorts(&GetTcpTable); }
std::vector<std::uint16_t> GetUsedUdpPorts() { return LocalPorts(&GetUdpTable); }

std::uint16_t FindFreeTcpPort() {
  std::vector<std::uint16_t> used = GetUsedTcpPorts();
  return FirstPortNotIn(kDynamicPorts, 65535, {&used});
}

std::uint16_t FindFreeUdpPort(std::uint16_t from, std::uint16_t to) {
  std::vector<std::uint16_t> used = GetUsedUdpPorts();
  return FirstPortNotIn(from, to, {&used});
}

std::uint16_t FindFreePort(std::uint16_t from, std::uint16_t to) {
  std::vector<std::uint16_t> tcp = GetUsedTcpPorts();
  std::vector<std::uint16_t> udp = GetUsedUdpPorts();
  return FirstPortNotIn(from, to, {&tcp, &udp});
}

int FindTcpPortEntry(std::uint16_t port) {
  return FindTcpRow([port](const MIB_TCPROW& row) { return RowPort(row.dwLocalPort) == port; });
}

bool IsTcpPortListening(std::uint16_t port) {
  return FindTcpRow([port](const MIB_TCPROW& row) {
           return row.dwState == MIB_TCP_STATE_LISTEN && RowPort(row.dwLocalPort) == port;
         }) == 0;
}
