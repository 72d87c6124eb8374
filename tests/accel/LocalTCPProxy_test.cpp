// The local TCP proxy between real peers: curl or a plain socket as the game's side (connecting
// from the port whose record the controller would have saved), a SOCKS5 server, and a
// destination.
#include "LocalTCPProxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <thread>

#include "Socks5Handshake.h"
#include "companion_fixture.h"
#include "loopback_peer.h"
#include "socket_addresses.h"
#include "socks_peers.h"
#include "test_support.h"
#include "win32/fault_testing.h"
#include "win32/testing.h"

namespace {

using peers::ScriptedSocksPeer;
using peers::SocksServer;

std::string Pattern(size_t length) {
  std::string data(length, '\0');
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
  return data;
}

class LocalTCPProxyTest : public testing::Test {
 protected:
  void TearDown() override {
    proxy_.StopProxy();
    win32test::ClearFaults();
    win32test::UseRealClock();
    win32test::ResetSystemInfo();
  }

  // On a free port, through the SOCKS5 server at the port (0: straight to the destination).
  void Start(USHORT socksPort) {
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
      port_ = testsupport::FreeTcpPort();
      started = proxy_.StartProxy(htons(port_));
    }
    ASSERT_TRUE(started);
    if (socksPort == 0) return;
    BYTE server[nfapi::kSocketAddressSize];
    testaddress::IPv4(server, "127.0.0.1", socksPort);
    proxy_.SetSocksServer(server, sizeof(sockaddr_in), nullptr, nullptr);
  }

  // What the controller saves when it redirects a connection from localPort to the destination.
  void Save(USHORT localPort, const char* destination, USHORT destinationPort) {
    saved_[localPort] = {destination, destinationPort};
    proxy_.SaveOriginalConnInfo(testaddress::Record(localPort, destination, destinationPort));
  }

  // A game connection from a fresh local port whose record names the destination.
  loopback::Peer ConnectGame(const char* destination, USHORT destinationPort) {
    USHORT local = testsupport::FreeTcpPort();
    Save(local, destination, destinationPort);
    loopback::Peer game = loopback::Peer::ConnectFrom(loopback::kFamilyInet, port_, local);
    game.SetTimeout(20);
    return game;
  }

  // curl as the game, from localPort; its exit status. The port was free when it was picked, but
  // another program may take it before curl binds it (curl's status 45): then the game comes from
  // another free port, with the same record saved for that one.
  int Curl(USHORT localPort, const std::string& output) {
    constexpr int kLocalPortTaken = 45;
    std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/file";
    for (int attempt = 0;; ++attempt) {
      int status = testsupport::Run({"curl", "-sS", "--max-time", "30", "--local-port", std::to_string(localPort), "-o",
                                     output, url},
                                    folder_.Path())
                       .exitCode;
      if (status != kLocalPortTaken || attempt == 3) return status;
      USHORT next = testsupport::FreeTcpPort();
      auto saved = saved_.find(localPort);
      if (saved != saved_.end()) Save(next, saved->second.first.c_str(), saved->second.second);
      localPort = next;
    }
  }

  TcpProxy::LocalTCPProxy proxy_;
  USHORT port_ = 0;
  std::map<USHORT, std::pair<std::string, USHORT>> saved_;  // local port: destination and its port
  testsupport::TempFolder folder_{"parvo-tcp-proxy"};
};

class ThroughRealServer : public LocalTCPProxyTest, public testing::WithParamInterface<SocksServer::Kind> {};

// A connection without a saved record is closed; the listener goes on, and two recorded
// downloads at once each arrive intact.
TEST_P(ThroughRealServer, FilesArriveIntactAndUnrecordedConnectionsAreClosed) {
  SocksServer socks(GetParam());
  ASSERT_TRUE(socks.Start()) << socks.Log();
  const std::string body = Pattern(3u << 20);
  peers::HttpFileServer destination(body);
  ASSERT_TRUE(destination.ok());
  Start(socks.Port());

  EXPECT_NE(Curl(testsupport::FreeTcpPort(), folder_ / "unrecorded"), 0);

  USHORT first = testsupport::FreeTcpPort(), second = testsupport::FreeTcpPort();
  Save(first, "127.0.0.1", destination.Port());
  Save(second, "127.0.0.1", destination.Port());
  int firstStatus = -1;
  std::thread other([&] { firstStatus = Curl(first, folder_ / "first"); });
  EXPECT_EQ(Curl(second, folder_ / "second"), 0);
  other.join();
  EXPECT_EQ(firstStatus, 0);
  EXPECT_TRUE(testsupport::ReadFile(folder_ / "first") == body);
  EXPECT_TRUE(testsupport::ReadFile(folder_ / "second") == body);
}

INSTANTIATE_TEST_SUITE_P(Servers, ThroughRealServer,
                         testing::Values(SocksServer::Kind::Dante, SocksServer::Kind::MicroSocks),
                         [](const auto& info) { return info.param == SocksServer::Kind::Dante ? "Dante" : "MicroSocks"; });

struct CompanionCase {
  const char* name;
  std::vector<std::string> knobs;
  bool delivers;
};

class ThroughCompanion : public LocalTCPProxyTest, public testing::WithParamInterface<CompanionCase> {};

// vozoviri.exe with its knobs: replies cut into single bytes or held for the first data still
// deliver the file; a refused CONNECT or method closes the game's connection.
TEST_P(ThroughCompanion, DeliversOrCloses) {
  const CompanionCase& c = GetParam();
  companion_test::Companion companion(c.knobs);
  ASSERT_TRUE(companion.Ready()) << companion.Errors();
  const std::string body = Pattern(1u << 20);
  peers::HttpFileServer destination(body);
  Start(companion.SocksPort());
  USHORT local = testsupport::FreeTcpPort();
  Save(local, "127.0.0.1", destination.Port());
  int status = Curl(local, folder_ / "download");
  if (c.delivers) {
    EXPECT_EQ(status, 0) << companion.Errors();
    EXPECT_TRUE(testsupport::ReadFile(folder_ / "download") == body);
  } else {
    EXPECT_NE(status, 0);
    EXPECT_EQ(testsupport::ReadFile(folder_ / "download"), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Knobs, ThroughCompanion,
    testing::Values(CompanionCase{"Plain", {}, true},
                    CompanionCase{"SplitReplies", {"VOZOVIRI_SPLIT_REPLIES=1"}, true},
                    CompanionCase{"CoalescedReply", {"VOZOVIRI_COALESCE_REPLY=1"}, true},
                    CompanionCase{"RefusedConnect", {"VOZOVIRI_REFUSE=connect"}, false},
                    CompanionCase{"RefusedMethod", {"VOZOVIRI_REFUSE=method"}, false}),
    [](const auto& info) { return info.param.name; });

// A destination that speaks first and closes: its bytes come with the CONNECT reply in one write
// and its end of stream right after, so the game's side is half-closed behind queued data.
TEST_F(LocalTCPProxyTest, DataCoalescedWithTheReplyPrecedesTheEndOfStream) {
  companion_test::Companion companion({"VOZOVIRI_COALESCE_REPLY=1"});
  ASSERT_TRUE(companion.Ready()) << companion.Errors();
  const std::string banner = Pattern(64u << 10);
  peers::HttpFileServer destination(banner, "127.0.0.1", true);
  Start(companion.SocksPort());
  USHORT local = testsupport::FreeTcpPort();
  Save(local, "127.0.0.1", destination.Port());
  loopback::Peer game = loopback::Peer::ConnectFrom(loopback::kFamilyInet, port_, local);
  ASSERT_TRUE(game.ok());
  game.SetTimeout(20);
  std::string answer;
  EXPECT_TRUE(game.ReceiveToEnd(answer));
  EXPECT_TRUE(answer == banner) << answer.size();
}

TEST_F(LocalTCPProxyTest, WithoutSocksServerConnectionsGoStraightToTheirDestination) {
  const std::string body = Pattern(1u << 20);
  peers::HttpFileServer destination(body);
  Start(0);
  USHORT local = testsupport::FreeTcpPort();
  Save(local, "127.0.0.1", destination.Port());
  EXPECT_EQ(Curl(local, folder_ / "direct"), 0);
  EXPECT_TRUE(testsupport::ReadFile(folder_ / "direct") == body);
}

struct ScriptCase {
  const char* name;
  ScriptedSocksPeer::Script script;
  bool ipv6Destination;
  std::string expectedRequest;  // hex
  std::string expectedAnswer;   // what the game reads up to its end of stream, or up to the reset
  bool reset = false;           // the game's connection ends with a reset, not an end of stream
};

class ScriptedServer : public LocalTCPProxyTest, public testing::WithParamInterface<ScriptCase> {};

// The game sends, half-closes its sending side and reads to the end: the peer's "HELLO", the echo
// and its "BYE" after the game's end of stream; or, after a refusal or a reply that is none, a
// reset, so that the game does not take it for a connection its destination accepted.
TEST_P(ScriptedServer, SetUpAndHalfCloses) {
  const ScriptCase& c = GetParam();
  ScriptedSocksPeer socks(c.script);
  ASSERT_TRUE(socks.ok());
  Start(socks.Port());
  USHORT local = testsupport::FreeTcpPort();
  nfapi::TcpConnInfo record = testaddress::Record(local, "198.18.0.1", 80);
  if (c.ipv6Destination) testaddress::IPv6Loopback(record.remoteAddress, 443);
  proxy_.SaveOriginalConnInfo(record);

  loopback::Peer game = loopback::Peer::ConnectFrom(loopback::kFamilyInet, port_, local);
  ASSERT_TRUE(game.ok());
  game.SetTimeout(20);
  // Where the set-up fails, the proxy's reset may come before the game has sent: then the send
  // is what reports it, as it would to a game, and the receive finds only the end.
  bool sent = game.SendAll("ping", 4);
  if (!c.reset) {
    ASSERT_TRUE(sent);
  }
  game.ShutdownSend();
  std::string answer;
  bool ended = game.ReceiveToEnd(answer);
  EXPECT_EQ(ended && sent, !c.reset);
  EXPECT_EQ(answer, c.expectedAnswer);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return socks.Requests().size() == 1; }));
  EXPECT_EQ(socks.Requests()[0], c.expectedRequest);
}

ScriptedSocksPeer::Script Split() {
  ScriptedSocksPeer::Script script;
  script.splitReplies = true;
  return script;
}
ScriptedSocksPeer::Script Coalesced() {
  ScriptedSocksPeer::Script script;
  script.coalesceFirstData = true;
  return script;
}
ScriptedSocksPeer::Script Bound(std::uint8_t atyp) {
  ScriptedSocksPeer::Script script;
  script.atyp = atyp;
  return script;
}
ScriptedSocksPeer::Script Refused(bool split) {
  ScriptedSocksPeer::Script script;
  script.rep = 5;
  script.splitReplies = split;
  return script;
}
ScriptedSocksPeer::Script NoAcceptableMethod() {
  ScriptedSocksPeer::Script script;
  script.method = 0xff;
  return script;
}
ScriptedSocksPeer::Script Garbled() {
  ScriptedSocksPeer::Script script;
  script.garbledReply = true;
  return script;
}

const std::string kIPv4Request = "05010001c61200010050";
const std::string kIPv6Request = "0501000400000000000000000000000000000001" "01bb";

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptedServer,
    testing::Values(ScriptCase{"RepliesSplitIntoSingleBytes", Split(), false, kIPv4Request, "HELLOpingBYE"},
                    ScriptCase{"ReplyCoalescedWithFirstData", Coalesced(), false, kIPv4Request, "HELLOpingBYE"},
                    ScriptCase{"BoundIPv6Address", Bound(4), false, kIPv4Request, "HELLOpingBYE"},
                    ScriptCase{"BoundDomainName", Bound(3), false, kIPv4Request, "HELLOpingBYE"},
                    ScriptCase{"IPv6Destination", Split(), true, kIPv6Request, "HELLOpingBYE"},
                    ScriptCase{"Refused", Refused(false), false, kIPv4Request, "", true},
                    ScriptCase{"RefusedInSingleBytes", Refused(true), false, kIPv4Request, "", true},
                    ScriptCase{"GarbledReply", Garbled(), false, kIPv4Request, "", true},
                    // Nothing follows "no acceptable methods": the proxy closes.
                    ScriptCase{"NoAcceptableMethod", NoAcceptableMethod(), false, "", "", true}),
    [](const auto& info) { return info.param.name; });

// A server that ends its side during set-up: the game's connection is half-closed, what the game
// sends is read and dropped, and once the game closes the connection is freed, which closes the
// proxy's socket to the server.
TEST_F(LocalTCPProxyTest, ServerThatEndsDuringSetUpLetsTheGameEndTheConnection) {
  ScriptedSocksPeer::Script script;
  script.closeAfterGreeting = true;
  ScriptedSocksPeer socks(script);
  Start(socks.Port());
  {
    loopback::Peer game = ConnectGame("198.18.0.1", 80);
    ASSERT_TRUE(game.ok());
    ASSERT_TRUE(game.SendAll("early data", 10));
    std::string answer;
    EXPECT_TRUE(game.ReceiveToEnd(answer));
    EXPECT_EQ(answer, "");
  }
  EXPECT_TRUE(testsupport::WaitUntil([&] { return socks.EndsSeen() == 1; }));
}

ScriptedSocksPeer::Script Stalled() {
  ScriptedSocksPeer::Script script;
  script.stall = true;
  return script;
}

struct GameEndCase {
  const char* name;
  const char* sent;  // before the game gives up
  bool reset;
};

class GameEndsDuringTheSetUp : public LocalTCPProxyTest, public testing::WithParamInterface<GameEndCase> {};

// A game that gives up while the server has not answered ends the set-up there, long before its
// deadline (the clock is the test's own and stands still): the server sees the end of the
// proxy's connection, whose sockets are closed together, so neither side holds a descriptor.
TEST_P(GameEndsDuringTheSetUp, EndsIt) {
  const GameEndCase& c = GetParam();
  win32test::UseManualClock(1000000);
  ScriptedSocksPeer socks(Stalled());
  ASSERT_TRUE(socks.ok());
  Start(socks.Port());
  {
    loopback::Peer game = ConnectGame("198.18.0.1", 80);
    ASSERT_TRUE(game.ok());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return socks.Greetings() == 1; }));
    ASSERT_TRUE(game.SendAll(c.sent, std::strlen(c.sent)));
    if (c.reset) game.Reset();
  }
  EXPECT_TRUE(testsupport::WaitUntil([&] { return socks.EndsSeen() == 1; }));
}

INSTANTIATE_TEST_SUITE_P(Ends, GameEndsDuringTheSetUp,
                         testing::Values(GameEndCase{"ClosesBeforeSending", "", false},
                                         GameEndCase{"ResetsBeforeSending", "", true},
                                         GameEndCase{"ResetsAfterSending", "GET / HTTP/1.1\r\n\r\n", true}),
                         [](const auto& info) { return info.param.name; });

// The order that once lost a game's bytes: the game's "ping" and its end are read during the
// set-up, the CONNECT request's send is still in flight when relaying begins, so "ping" waits
// in the queue behind it; the end passed on to the server must wait for "ping" too. The test
// makes that order: one worker takes the completions in turn, the proxy takes the connection
// only once the data and the end are there, and the request's send completes only after the
// relay has begun.
TEST_F(LocalTCPProxyTest, TheGameEndFollowsItsEarlyBytesQueuedBehindASend) {
  win32test::SetProcessorCount(1);
  ScriptedSocksPeer::Script script;
  script.holdConnection = 0;
  ScriptedSocksPeer socks(script);
  ASSERT_TRUE(socks.ok());
  win32test::HoldNextCompletion(win32test::Call::AcceptEx);
  Start(socks.Port());
  loopback::Peer game = ConnectGame("198.18.0.1", 80);
  ASSERT_TRUE(game.ok());
  ASSERT_TRUE(game.SendAll("ping", 4));
  game.ShutdownSend();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return game.EndAcknowledged(); }));
  ASSERT_TRUE(testsupport::WaitUntil([] { return win32test::HeldCompletions() == 1; }));
  win32test::ReleaseHeldCompletions();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return socks.Greetings() == 1; }));
  win32test::HoldNextCompletion(win32test::Call::WSASend);  // the CONNECT request's
  socks.Release();
  std::string hello(5, '\0');
  ASSERT_TRUE(game.ReceiveExact(hello.data(), hello.size()));
  ASSERT_TRUE(testsupport::WaitUntil([] { return win32test::HeldCompletions() == 1; }));
  win32test::ReleaseHeldCompletions();
  std::string rest;
  EXPECT_TRUE(game.ReceiveToEnd(rest));
  EXPECT_EQ(hello + rest, "HELLOpingBYE");
}

// While the send of what one receive took is in flight, nothing more is read from the game: what
// reaches the destination meanwhile is that one receive, 8192 bytes of the 20000 sent at once.
TEST_F(LocalTCPProxyTest, AReceiveTakesAtMost8192Bytes) {
  peers::ByteSink destination;
  ASSERT_TRUE(destination.ok());
  Start(0);
  loopback::Peer game = ConnectGame("127.0.0.1", destination.Port());
  ASSERT_TRUE(game.ok());
  ASSERT_TRUE(game.SendAll("x", 1));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return destination.Received() == 1; }));  // relaying
  win32test::HoldNextCompletion(win32test::Call::WSASend);
  const std::string data = Pattern(20000);
  ASSERT_TRUE(game.SendAll(data.data(), data.size()));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return destination.Received() >= 1 + 8192; }));
  EXPECT_EQ(destination.Received(), 1u + 8192);
  ASSERT_TRUE(testsupport::WaitUntil([] { return win32test::HeldCompletions() == 1; }));
  win32test::ReleaseHeldCompletions();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return destination.Received() == 1 + data.size(); }));
}

// A server that never answers holds the game's connection no longer than the set-up's deadline,
// which ends it with a reset; the clock is the test's own.
TEST_F(LocalTCPProxyTest, ASetUpThatStallsEndsAtItsDeadline) {
  win32test::UseManualClock(1000000);
  ScriptedSocksPeer socks(Stalled());
  ASSERT_TRUE(socks.ok());
  Start(socks.Port());
  loopback::Peer game = ConnectGame("198.18.0.1", 80);
  ASSERT_TRUE(game.ok());
  ASSERT_TRUE(testsupport::WaitUntil([&] { return socks.Greetings() == 1; }));
  win32test::AdvanceClock(Socks5::kSetupTimeout - 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the proxy looks, and keeps it
  EXPECT_EQ(socks.EndsSeen(), 0);
  win32test::AdvanceClock(1);
  std::string answer;
  EXPECT_FALSE(game.ReceiveToEnd(answer));
  EXPECT_EQ(answer, "");
  EXPECT_TRUE(testsupport::WaitUntil([&] { return socks.EndsSeen() == 1; }));
}

struct AcceptFaultCase {
  const char* name;
  bool whenIssued;  // the accept fails when issued; else it completes with the error
  DWORD error;
};

class AcceptFault : public LocalTCPProxyTest, public testing::WithParamInterface<AcceptFaultCase> {};

// The accept after the first connection fails; the listener accepts the next ones all the same.
TEST_P(AcceptFault, TheListenerAcceptsAgain) {
  const AcceptFaultCase& c = GetParam();
  const std::string body = Pattern(64u << 10);
  peers::HttpFileServer destination(body);
  ASSERT_TRUE(destination.ok());
  Start(0);
  if (c.whenIssued)
    win32test::FailNextCall(win32test::Call::AcceptEx, c.error);
  else
    win32test::CompleteNextCallWithError(win32test::Call::AcceptEx, c.error);
  for (int game = 0; game < 3; ++game) {
    USHORT local = testsupport::FreeTcpPort();
    Save(local, "127.0.0.1", destination.Port());
    std::string output = folder_ / ("download" + std::to_string(game));
    EXPECT_EQ(Curl(local, output), 0) << "game " << game;
    EXPECT_TRUE(testsupport::ReadFile(output) == body) << "game " << game;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, AcceptFault,
    testing::Values(AcceptFaultCase{"NoBuffersWhenIssued", true, WSAENOBUFS},
                    AcceptFaultCase{"NoDescriptorsWhenIssued", true, WSAEMFILE},
                    AcceptFaultCase{"CompletesWithoutDescriptors", false, WSAEMFILE},
                    AcceptFaultCase{"CompletesReset", false, WSAECONNRESET}),
    [](const auto& info) { return info.param.name; });

TEST_F(LocalTCPProxyTest, UnreachableServerHalfClosesTheGame) {
  Start(testsupport::FreeTcpPort());  // nothing listens there
  loopback::Peer game = ConnectGame("198.18.0.1", 80);
  ASSERT_TRUE(game.ok());
  std::string answer;
  EXPECT_TRUE(game.ReceiveToEnd(answer));
  EXPECT_EQ(answer, "");
}

TEST_F(LocalTCPProxyTest, ListensOnBothLoopbacksAndStopsCleanly) {
  Start(0);
  EXPECT_TRUE(proxy_.IsListening(AF_INET));
  EXPECT_TRUE(proxy_.IsListening(AF_INET6));
  EXPECT_FALSE(proxy_.IsListening(AF_UNSPEC));
  EXPECT_EQ(proxy_.GetPort(), htons(port_));
  EXPECT_FALSE(proxy_.StartProxy(htons(port_)));  // already running
  proxy_.StopProxy();
  EXPECT_FALSE(proxy_.IsListening(AF_INET));
  EXPECT_EQ(proxy_.GetPort(), 0);
  proxy_.StopProxy();  // stopping a stopped proxy changes nothing
}

}  // namespace
