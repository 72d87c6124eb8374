/*
 * Tests GetTcpTable and GetUdpTable against connection files written into a temporary folder in
 * the text layout of the Linux /proc/net files. The fixture points the table reader at that folder
 * before each test and clears it afterwards. TcpRows uses the two-call pattern: one call to learn
 * the size, one to fill the table.
 */
#include <arpa/inet.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "test_support.h"
#include "win32/testing.h"

namespace {

// One row: slot, then local and remote address:port in hex, then state in hex, then fixed filler
// fields.
std::string Line(const std::string& local, const std::string& remote, const char* state) {
  return "   0: " + local + " " + remote + " " + state + " 00000000:00000000 00:00000000 00000000 0 0 1\n";
}

class NetTables : public ::testing::Test {
 protected:
  void SetUp() override { win32test::SetNetTableFolder(folder_.c_str()); }
  // nullptr undoes the redirection, so later tests read their own source.
  void TearDown() override { win32test::SetNetTableFolder(nullptr); }
  void Write(const char* name, const std::string& rows) {
    // Each file gets a header line before its rows, as the system's own files have.
    testsupport::WriteFile(folder_ / name, "  sl  local_address rem_address   st\n" + rows);
  }
  std::vector<MIB_TCPROW> TcpRows(BOOL order) {
    ULONG size = 0;
    // The first call, with no buffer and size 0, fails and sets size. The second fills a byte
    // block of that size, since MIB_TCPTABLE ends in a variable-length row array.
    EXPECT_EQ(GetTcpTable(nullptr, &size, order), static_cast<ULONG>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<unsigned char> block(size);
    auto* table = reinterpret_cast<MIB_TCPTABLE*>(block.data());
    EXPECT_EQ(GetTcpTable(table, &size, order), static_cast<ULONG>(NO_ERROR));
    return std::vector<MIB_TCPROW>(table->table, table->table + table->dwNumEntries);
  }

  testsupport::TempFolder temporary_{"win32-net"};
  std::filesystem::path folder_{temporary_.Path()};
};

TEST_F(NetTables, RowsOfBothFilesMapStatesAddressesAndPorts) {
  // The garbage line and the row with address XYZ are skipped, leaving two IPv4 rows, such as port
  // 0x22B8, which is 8888.
  Write("tcp", Line("0100007F:22B8", "00000000:0000", "0A") + Line("0100A8C0:C000", "0200A8C0:01BB", "01") +
                   "garbage line\n" + Line("XYZ:1", "00000000:0000", "0A"));
  // IPv6 rows are merged in under their IPv4 form. Ports 0x1F90, 0x1F91 and 0x1F92 are 8080, 8081
  // and 8082. State 06 becomes TIME_WAIT, 0A LISTEN and 01 ESTAB.
  Write("tcp6", Line("00000000000000000000000001000000:1F90", "00000000000000000000000000000000:0000", "0A") +
                    Line("0000000000000000FFFF00000100007F:1F91", "0000000000000000FFFF00000100007F:C001", "06") +
                    Line("000080FE00000000FF00000001000000:1F92", "00000000000000000000000000000000:0000", "0A"));
  struct Expected {
    DWORD state, localAddr;
    WORD localPort;
    DWORD remoteAddr;
    WORD remotePort;
  } expected[] = {
      // by local address, then port: 0.0.0.0 (an IPv6 address with no IPv4 form), then
      // 127.0.0.1 (::1 and ::ffff:127.0.0.1 among them), then 192.168.0.1
      {MIB_TCP_STATE_LISTEN, 0, 8082, 0, 0},
      {MIB_TCP_STATE_LISTEN, 0x0100007F, 8080, 0, 0},
      {MIB_TCP_STATE_TIME_WAIT, 0x0100007F, 8081, 0x0100007F, 49153},
      {MIB_TCP_STATE_LISTEN, 0x0100007F, 8888, 0, 0},
      {MIB_TCP_STATE_ESTAB, 0x0100A8C0, 49152, 0x0200A8C0, 443},
  };
  // TRUE asks for sorted rows, which gives the order of expected.
  auto rows = TcpRows(TRUE);
  ASSERT_EQ(rows.size(), std::size(expected));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].dwState, expected[i].state);
    EXPECT_EQ(rows[i].dwLocalAddr, expected[i].localAddr);
    // Ports are kept in network byte order, so the expected values go through htons.
    EXPECT_EQ(rows[i].dwLocalPort, static_cast<DWORD>(htons(expected[i].localPort)));
    EXPECT_EQ(rows[i].dwRemoteAddr, expected[i].remoteAddr);
    EXPECT_EQ(rows[i].dwRemotePort, static_cast<DWORD>(htons(expected[i].remotePort)));
  }
}

TEST_F(NetTables, UdpRowsAndMissingFiles) {
  // One UDP row on port 0x35, which is 53.
  Write("udp", Line("00000000:0035", "00000000:0000", "07"));
  ULONG size = 0;
  ASSERT_EQ(GetUdpTable(nullptr, &size, TRUE), static_cast<ULONG>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<unsigned char> block(size);
  auto* table = reinterpret_cast<MIB_UDPTABLE*>(block.data());
  ASSERT_EQ(GetUdpTable(table, &size, TRUE), static_cast<ULONG>(NO_ERROR));
  ASSERT_EQ(table->dwNumEntries, 1u);
  EXPECT_EQ(table->table[0].dwLocalPort, static_cast<DWORD>(htons(53)));
  // With no tcp files the first call still reports a short buffer, and the second returns no rows.
  EXPECT_TRUE(TcpRows(FALSE).empty());  // no tcp files at all
}

}  // namespace
