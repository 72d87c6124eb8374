/*
 * Tests the port helpers against fixture copies of the kernel's TCP and UDP tables and against
 * real sockets. FixtureTables writes tcp, tcp6, udp and udp6 files into a temporary folder and
 * points the layer at it with win32test::SetNetTableFolder, then resets it to nullptr after each
 * test. The fixture tests check port lists, listening state and the free-port search against the
 * ports those rows hold. The last test binds real IPv4 and dual-stack IPv6 listeners in its own
 * namespaces.
 */
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <gtest/gtest.h>

#include "PortUtils.h"
#include "test_support.h"
#include "win32/testing.h"

namespace {

using boost::asio::ip::tcp;

// A /proc/net/tcp line: local and remote endpoint in the kernel's hex form, and the state.
std::string TcpLine(const std::string& local, const std::string& remote, const char* state) {
  // Only local address, remote address and state vary; the columns after them are fixed filler.
  return "   0: " + local + " " + remote + " " + state +
         " 00000000:00000000 00:00000000 00000000     0        0 1 1 0000000000000000 100 0 0 10 0\n";
}
// The header row each table starts with; it holds no port.
const char kHeading[] = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
// 32 hex digits, the width a tcp6 row uses for an address.
const char kAny6[] = "00000000000000000000000000000000";

// Fixture tables in a folder of their own, read by the layer in place of /proc/net.
class FixtureTables : public ::testing::Test {
 protected:
  // Ports are big-endian hex: 2A39 is 10809, C000 is 49152, C001 is 49153 and C002 is 49154. State
  // 0A is listen, 01 established and 06 time-wait.
  void SetUp() override {
    // 10809 listening on 127.0.0.1; 49152 and 49153 used, one of them from tcp6 only.
    testsupport::WriteFile(folder_ / "tcp", std::string(kHeading) + TcpLine("0100007F:2A39", "00000000:0000", "0A") +
                                            TcpLine("0100007F:C000", "0100007F:2A39", "01") +
                                            TcpLine("0100007F:C000", "0100007F:2A39", "06"));
    testsupport::WriteFile(folder_ / "tcp6", std::string(kHeading) + TcpLine(std::string(kAny6) + ":C001",
                                                                         std::string(kAny6) + ":0000", "0A"));
    testsupport::WriteFile(folder_ / "udp", std::string(kHeading) + TcpLine("00000000:C002", "00000000:0000", "07"));
    // A udp6 row that cannot be parsed still leaves the UDP list at 49154 alone, so a bad row is
    // skipped and the table is not rejected.
    testsupport::WriteFile(folder_ / "udp6", std::string(kHeading) + "   0: not a row\n");
    win32test::SetNetTableFolder(folder_.Path().c_str());
  }
  // Puts the layer back on the real tables for later tests.
  void TearDown() override { win32test::SetNetTableFolder(nullptr); }

  testsupport::TempFolder folder_;
};

TEST_F(FixtureTables, UsedPortsComeSortedWithDuplicatesFromBothFiles) {
  // 49152 is listed twice because two tcp rows use it: tcp and tcp6 are merged and sorted, and
  // duplicates are kept.
  EXPECT_EQ(GetUsedTcpPorts(), (std::vector<std::uint16_t>{10809, 49152, 49152, 49153}));
  EXPECT_EQ(GetUsedUdpPorts(), (std::vector<std::uint16_t>{49154}));
  // The expected results are 0 for a port in the TCP tables and 1 for one that is not: 49154 is
  // only in udp.
  EXPECT_EQ(FindTcpPortEntry(49153), 0);
  EXPECT_EQ(FindTcpPortEntry(49154), 1);
}

TEST_F(FixtureTables, OnlyAListeningRowMakesAPortListen) {
  struct Case {
    const char* name;
    std::uint16_t port;
    bool listening;
  } cases[] = {
      {"listening on 127.0.0.1", 10809, true},
      {"established and time-wait rows only", 49152, false},
      {"listening in tcp6", 49153, true},
      {"a UDP port", 49154, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsTcpPortListening(c.port), c.listening) << c.name;
  // A folder with no tables reads as nothing listening.
  win32test::SetNetTableFolder((folder_ / "none").c_str());
  EXPECT_FALSE(IsTcpPortListening(10809));
}

TEST_F(FixtureTables, PortChoiceSkipsEveryUsedAndTakenPort) {
  struct Case {
    const char* name;
    std::uint16_t preferred;
    std::vector<std::uint16_t> taken;
    std::uint16_t expected;
  } cases[] = {
      {"preferred in use", 10809, {}, 49154},
      {"preferred free", 10890, {}, 10890},
      {"preferred free but taken by the other port", 10890, {10890}, 49154},
      {"search skips the other port", 10809, {49154, 49155}, 49156},
  };
  for (const auto& c : cases) EXPECT_EQ(PickFreePort(c.preferred, c.taken), c.expected) << c.name;
  EXPECT_EQ(PickFreePort(10809), 49154);
  EXPECT_EQ(FindFreeTcpPort(), 49154);
  // FindFreeUdpPort skips only UDP ports: 49152 is free there. Both 0 results show the upper bound
  // itself is not searched, since 49155 is in no table.
  EXPECT_EQ(FindFreeUdpPort(49152, 49155), 49152);
  EXPECT_EQ(FindFreeUdpPort(49154, 49155), 0);
  EXPECT_EQ(FindFreeUdpPort(49160, 49160), 0);
  // FindFreePort skips both kinds: 49152 and 49153 are TCP ports and 49154 is a UDP port, so the
  // answer is 49155.
  EXPECT_EQ(FindFreePort(49152, 49160), 49155);
}

TEST_F(FixtureTables, MissingTablesReadAsEmpty) {
  win32test::SetNetTableFolder((folder_ / "none").c_str());
  EXPECT_TRUE(GetUsedTcpPorts().empty());
  // With no tables, the preferred port is free and no TCP entry is found.
  EXPECT_EQ(PickFreePort(10809), 10809);
  EXPECT_EQ(FindTcpPortEntry(10809), 1);
}

// Real listeners: an IPv4 one, and a dual-stack IPv6 one, which Linux lists in tcp6 only but
// which still holds its port for IPv4. In a network namespace of its own, so that no other
// test's socket takes the port between its release and the check that it is free again.
TEST(PortsWithRealListeners, AHeldPortIsBusyAndNotPicked) {
  RUN_IN_OWN_NAMESPACES();
  struct Case {
    const char* name;
    tcp protocol;
    bool dualStack;
  } cases[] = {{"ipv4", tcp::v4(), false}, {"ipv6 dual-stack", tcp::v6(), true}};
  for (const auto& c : cases) {
    boost::asio::io_context context;
    tcp::acceptor listener(context);
    boost::system::error_code error;
    listener.open(c.protocol, error);
    // Turning v6_only off makes the IPv6 listener hold the port for IPv4 too; errors here are
    // caught by the bind check.
    if (c.dualStack) listener.set_option(boost::asio::ip::v6_only(false), error);
    listener.bind(tcp::endpoint(c.protocol, 0), error);
    // Only the dual-stack case may skip for lack of IPv6; an IPv4 failure fails the test.
    if (error && c.dualStack) GTEST_SKIP() << "no IPv6 here: " << error.message();
    ASSERT_FALSE(error) << c.name << ": " << error.message();
    listener.listen();
    // Binding port 0 lets the kernel choose, so the port is known only now.
    std::uint16_t port = listener.local_endpoint().port();

    EXPECT_TRUE(IsPortBusy(port)) << c.name;
    EXPECT_TRUE(IsTcpPortListening(port)) << c.name;
    auto used = GetUsedTcpPorts();
    EXPECT_TRUE(std::binary_search(used.begin(), used.end(), port)) << c.name;
    std::uint16_t picked = PickFreePort(port);
    EXPECT_NE(picked, port) << c.name;
    EXPECT_GE(picked, 49152) << c.name;
    // With the first pick passed in as taken, the second pick must differ from both.
    std::uint16_t second = PickFreePort(port, {picked});
    EXPECT_NE(second, picked) << c.name;
    EXPECT_NE(second, port) << c.name;
    listener.close();
    // After close the same port must read as free and not listening again.
    EXPECT_FALSE(IsPortBusy(port)) << c.name;
    EXPECT_FALSE(IsTcpPortListening(port)) << c.name;
  }
}

}  // namespace
