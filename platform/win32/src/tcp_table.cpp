// GetTcpTable and GetUdpTable over the files of /proc/net (or a test's fixture folder).
#include <arpa/inet.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "net_table.h"
#include "win32/errors.h"
#include "win32/iphlpapi.h"
#include "win32/testing.h"

namespace win32 {
namespace {

// Guards g_folder, which tests replace through SetNetTableFolder while tables may be read on other
// threads.
std::mutex g_folderMutex;
std::string g_folder = "/proc/net";

std::string ReadTableFile(const char* name) {
  std::string folder;
  {
    std::lock_guard lock(g_folderMutex);
    folder = g_folder;
  }
  // A missing or unreadable file gives an empty string, not an error.
  std::ifstream file(folder + "/" + name);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

template <class Row>
std::vector<Row> ReadRows(std::vector<Row> (*parse)(const std::string&, bool), const char* v4, const char* v6) {
  // The IPv4 rows come first, then the IPv6 rows, each file parsed with its family flag.
  std::vector<Row> rows = parse(ReadTableFile(v4), false);
  std::vector<Row> rows6 = parse(ReadTableFile(v6), true);
  rows.insert(rows.end(), rows6.begin(), rows6.end());
  return rows;
}

auto SortKey(const MIB_TCPROW& r) {
  // Addresses and ports are held in network order; ntohl and ntohs make the tuple compare
  // numerically, so port 80 sorts before 443.
  return std::make_tuple(ntohl(r.dwLocalAddr), ntohs(static_cast<uint16_t>(r.dwLocalPort)), ntohl(r.dwRemoteAddr),
                         ntohs(static_cast<uint16_t>(r.dwRemotePort)));
}
auto SortKey(const MIB_UDPROW& r) {
  return std::make_tuple(ntohl(r.dwLocalAddr), ntohs(static_cast<uint16_t>(r.dwLocalPort)));
}

// The IP Helper contract: the count, then the rows, in a block the caller sized.
template <class Table, class Row>
ULONG DeliverTable(std::vector<Row> rows, Table* table, ULONG* size, BOOL order) {
  if (!size) return ERROR_INVALID_PARAMETER;
  // Room for at least one row even when there are none, so an empty table still needs the header
  // plus one row.
  ULONG needed = static_cast<ULONG>(offsetof(Table, table) + std::max<size_t>(rows.size(), 1) * sizeof(Row));
  // A null table or a short size reports the needed size in *size; callers size first, then fill.
  if (!table || *size < needed) {
    *size = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  if (order)
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return SortKey(a) < SortKey(b); });
  table->dwNumEntries = static_cast<DWORD>(rows.size());
  std::copy(rows.begin(), rows.end(), table->table);
  return NO_ERROR;
}

}  // namespace
}  // namespace win32

ULONG GetTcpTable(PMIB_TCPTABLE tcpTable, ULONG* size, BOOL order) {
  using namespace win32;
  // Each call rereads the files, so the sizing call and the filling call may see different counts;
  // a table that grew in between gets ERROR_INSUFFICIENT_BUFFER again.
  return DeliverTable(ReadRows(&ParseTcpTable, "tcp", "tcp6"), tcpTable, size, order);
}

ULONG GetUdpTable(PMIB_UDPTABLE udpTable, ULONG* size, BOOL order) {
  using namespace win32;
  return DeliverTable(ReadRows(&ParseUdpTable, "udp", "udp6"), udpTable, size, order);
}

namespace win32test {
void SetNetTableFolder(const char* folder) {
  std::lock_guard lock(win32::g_folderMutex);
  // Null restores /proc/net.
  win32::g_folder = folder ? folder : "/proc/net";
}
}  // namespace win32test
