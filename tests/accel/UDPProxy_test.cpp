// The UDP relay proxy against real SOCKS5 servers and a scripted one, with a UDP echo as the
// destination and a recording handler in the redirection controller's place.
#include "UDPProxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Socks5Handshake.h"
#include "companion_fixture.h"
#include "socket_addresses.h"
#include "socks_peers.h"
#include "test_support.h"
#include "win32/testing.h"

namespace {

using peers::ScriptedSocksPeer;
using peers::SocksServer;

struct RelayedDatagram {
  ULONGLONG endpointId;
  std::string payload;
  std::string source;  // hex of the source socket address, its given length
};

class RecordingRelayHandler : public UdpProxy::UDPProxyHandler {
 public:
  void OnRelayDatagram(ULONGLONG endpointId, const char* data, int length, const sockaddr* source,
                       int sourceLength) override {
    std::lock_guard lock(mutex_);
    seen_.push_back({endpointId, std::string(data, static_cast<size_t>(length)),
                     testsupport::ToHex(source, static_cast<size_t>(sourceLength))});
  }
  void OnUnrelayedDatagram(ULONGLONG endpointId, const char* data, int length, const BYTE* destination,
                           int destinationLength) override {
    std::lock_guard lock(mutex_);
    unrelayed_.push_back({endpointId, std::string(data, static_cast<size_t>(length)),
                          testsupport::ToHex(destination, static_cast<size_t>(destinationLength))});
  }
  std::vector<RelayedDatagram> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::vector<RelayedDatagram> Unrelayed() {
    std::lock_guard lock(mutex_);
    return unrelayed_;
  }
  bool WaitFor(size_t count) {
    return testsupport::WaitUntil([&] { return Seen().size() >= count; });
  }
  // The payloads that came back from the relay, from the index on.
  std::vector<std::string> Payloads(size_t from = 0) {
    std::vector<std::string> payloads;
    auto seen = Seen();
    for (size_t i = from; i < seen.size(); ++i) payloads.push_back(seen[i].payload);
    return payloads;
  }

 private:
  std::mutex mutex_;
  std::vector<RelayedDatagram> seen_;
  std::vector<RelayedDatagram> unrelayed_;
};

constexpr ULONGLONG kEndpoint = 0x100000007ull;

// The proxy's clock is the test's own and stands still unless a test moves it: a loaded machine
// that is slow to set an association up would otherwise age its queued datagrams out.
class UDPProxyTest : public testing::Test {
 protected:
  void SetUp() override { win32test::UseManualClock(1000000); }
  void TearDown() override {
    proxy_.StopProxy();
    win32test::UseRealClock();
  }

  void Start(USHORT socksPort) {
    BYTE server[nfapi::kSocketAddressSize];
    testaddress::IPv4(server, "127.0.0.1", socksPort);
    ASSERT_TRUE(proxy_.StartProxy(&handler_, server, sizeof(sockaddr_in), nullptr, nullptr));
    testaddress::IPv4(echoAddress_, "127.0.0.1", echo_.Port());
  }

  bool Send(const std::string& payload) {
    return proxy_.SendDatagram(kEndpoint, payload.data(), static_cast<int>(payload.size()), echoAddress_,
                               sizeof(sockaddr_in));
  }

  std::string EchoSource() const { return testsupport::ToHex(echoAddress_, sizeof(sockaddr_in)); }

  // The association is deleted: the controller then passes the endpoint's datagrams unchanged.
  bool WaitUntilRefused() {
    return testsupport::WaitUntil([&] { return !Send("probe"); });
  }

  UdpProxy::UDPProxy proxy_;
  RecordingRelayHandler handler_;
  peers::UdpEcho echo_;
  BYTE echoAddress_[nfapi::kSocketAddressSize];
};

// Datagrams sent while the association is made are queued and go out in order once it is ready.
TEST_F(UDPProxyTest, RepliesThroughDanteComeBackInOrder) {
  SocksServer dante(SocksServer::Kind::Dante);
  ASSERT_TRUE(dante.Start()) << dante.Log();
  Start(dante.Port());
  ASSERT_TRUE(proxy_.CreateAssociation(kEndpoint));
  for (const char* payload : {"one", "two", "three"}) EXPECT_TRUE(Send(payload));
  ASSERT_TRUE(handler_.WaitFor(3)) << dante.Log();
  ASSERT_TRUE(Send("four"));
  ASSERT_TRUE(handler_.WaitFor(4));
  auto seen = handler_.Seen();
  const char* expected[] = {"one", "two", "three", "four"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(seen[i].endpointId, kEndpoint);
    EXPECT_EQ(seen[i].payload, expected[i]);
    EXPECT_EQ(seen[i].source, EchoSource());
  }
  proxy_.DeleteAssociation(kEndpoint);
  EXPECT_FALSE(Send("after"));
  proxy_.DeleteAssociation(kEndpoint);  // an endpoint without association is ignored
}

// dante's relay ends with the control connection; after a restart on the same port the
// association is made again and carries the game's datagrams once more.
TEST_F(UDPProxyTest, AssociatesAgainAfterTheServerRestarts) {
  SocksServer dante(SocksServer::Kind::Dante);
  ASSERT_TRUE(dante.Start()) << dante.Log();
  Start(dante.Port());
  ASSERT_TRUE(proxy_.CreateAssociation(kEndpoint));
  ASSERT_TRUE(Send("before"));
  ASSERT_TRUE(handler_.WaitFor(1)) << dante.Log();
  ASSERT_TRUE(dante.Restart()) << dante.Log();
  bool answered = testsupport::WaitUntil(
      [&] {
        Send("after");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        win32test::AdvanceClock(100);
        for (const auto& datagram : handler_.Seen())
          if (datagram.payload == "after") return true;
        return false;
      },
      // dante's restart and the new association take several times longer under a sanitizer on
      // a loaded machine.
      std::chrono::seconds(60));
  EXPECT_TRUE(answered) << dante.Log();
}

TEST_F(UDPProxyTest, RepliesThroughTheCompanionComeBackInOrder) {
  companion_test::Companion companion;
  ASSERT_TRUE(companion.Ready()) << companion.Errors();
  Start(companion.SocksPort());
  ASSERT_TRUE(proxy_.CreateAssociation(kEndpoint));
  for (const char* payload : {"one", "two", "three"}) EXPECT_TRUE(Send(payload));
  ASSERT_TRUE(handler_.WaitFor(3)) << companion.Errors();
  auto seen = handler_.Seen();
  const char* expected[] = {"one", "two", "three"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(seen[i].payload, expected[i]);
    EXPECT_EQ(seen[i].source, EchoSource());
  }
}

TEST_F(UDPProxyTest, AssociationRefusedByTheCompanionIsDeleted) {
  companion_test::Companion companion({"VOZOVIRI_REFUSE=associate"});
  ASSERT_TRUE(companion.Ready()) << companion.Errors();
  Start(companion.SocksPort());
  ASSERT_TRUE(proxy_.CreateAssociation(kEndpoint));
  EXPECT_TRUE(WaitUntilRefused());
}

TEST_F(UDPProxyTest, AssociationRefusedByMicrosocksIsDeleted) {
  SocksServer microsocks(SocksServer::Kind::MicroSocks);
  ASSERT_TRUE(microsocks.Start()) << microsocks.Log();
  Start(microsocks.Port());
  ASSERT_TRUE(proxy_.CreateAssociation(kEndpoint));
  EXPECT_TRUE(WaitUntilRefused());
  EXPECT_TRUE(handler_.Seen().empty());
}

TEST_F(UDPProxyTest, UnreachableServerCountsAsRefused) {
  Start(testsupport::FreeTcpPort());  // nothing listens there
  ASSERT_TRUE(proxy_.CreateAssociation(kEndpoint));
  EXPECT_TRUE(WaitUntilRefused());
}

TEST_F(UDPProxyTest, EndpointWithoutAssociationSendsNothing) {
  Start(testsupport::FreeTcpPort());
  EXPECT_FALSE(Send("nowhere"));
}

struct ScriptCase {
  const char* name;
  ScriptedSocksPeer::Script script;
  bool refused;
};

class ScriptedAssociation : public UDPProxyTest, public testing::WithParamInterface<ScriptCase> {};

// The scripted relay echoes each datagram with its header, so the handler sees the echo's
// address as the source and the payload as it went out, an empty one included.
TEST_P(ScriptedAssociation, ReadyOrRefused) {
  const ScriptCase& c = GetParam();
  ScriptedSocksPeer socks(c.script);
  ASSERT_TRUE(socks.ok());
  Start(socks.Port());
  ASSERT_TRUE(proxy_.CreateAssociation(kEndpoint));
  if (c.refused) {
    EXPECT_TRUE(WaitUntilRefused());
    EXPECT_TRUE(handler_.Seen().empty());
    return;
  }
  EXPECT_TRUE(Send("first"));
  EXPECT_TRUE(Send(""));
  ASSERT_TRUE(handler_.WaitFor(2));
  auto seen = handler_.Seen();
  EXPECT_EQ(seen[0].payload, "first");
  EXPECT_EQ(seen[1].payload, "");
  EXPECT_EQ(seen[1].source, EchoSource());
  auto requests = socks.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], "05030001000000000000");
}

ScriptedSocksPeer::Script Script(bool split, std::uint8_t rep, std::uint8_t atyp, bool emptyFirst) {
  ScriptedSocksPeer::Script script;
  script.splitReplies = split;
  script.rep = rep;
  script.atyp = atyp;
  script.emptyDatagramFirst = emptyFirst;
  return script;
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptedAssociation,
    testing::Values(ScriptCase{"ReplySplitIntoSingleBytes", Script(true, 0, 1, false), false},
                    ScriptCase{"RelayNamedByIPv6Address", Script(false, 0, 4, false), false},
                    ScriptCase{"EmptyDatagramFromTheRelayIsDropped", Script(false, 0, 1, true), false},
                    ScriptCase{"RelayNamedByDomainIsRefused", Script(false, 0, 3, false), true},
                    ScriptCase{"CommandNotSupported", Script(true, 7, 1, false), true}),
    [](const auto& info) { return info.param.name; });

struct FailureCase {
  const char* name;
  ScriptedSocksPeer::Script script;
  std::string request;  // hex of what the peer got after the greeting's answer
};

class FailedAssociation : public UDPProxyTest, public testing::WithParamInterface<FailureCase> {};

// The association fails while datagrams wait for it: they go to the handler, to be sent the way
// the endpoint's later datagrams go, in the order they came.
TEST_P(FailedAssociation, QueuedDatagramsGoTheWayTheFlowTakesNext) {
  const FailureCase& c = GetParam();
  ScriptedSocksPeer::Script script = c.script;
  script.holdConnection = 0;
  ScriptedSocksPeer socks(script);
  ASSERT_TRUE(socks.ok());
  Start(socks.Port());
  ASSERT_TRUE(proxy_.CreateAssociation(kEndpoint));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return socks.Greetings() == 1; }));
  for (const char* payload : {"q0", "q1", "q2"}) EXPECT_TRUE(Send(payload));
  socks.Release();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return handler_.Unrelayed().size() == 3; }));
  auto unrelayed = handler_.Unrelayed();
  const char* expected[] = {"q0", "q1", "q2"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(unrelayed[i].endpointId, kEndpoint);
    EXPECT_EQ(unrelayed[i].payload, expected[i]);
    EXPECT_EQ(unrelayed[i].source, EchoSource());  // the destination, as it was given
  }
  EXPECT_FALSE(Send("later"));  // no association: the caller sends it itself
  EXPECT_TRUE(handler_.Seen().empty());
  ASSERT_TRUE(testsupport::WaitUntil([&] { return socks.Requests().size() == 1; }));
  EXPECT_EQ(socks.Requests()[0], c.request);
}

ScriptedSocksPeer::Script Failing(std::uint8_t method, std::uint8_t rep, std::uint8_t atyp, bool garbled, bool close) {
  ScriptedSocksPeer::Script script;
  script.method = method;
  script.rep = rep;
  script.atyp = atyp;
  script.garbledReply = garbled;
  script.closeAfterGreeting = close;
  return script;
}

const std::string kAssociateRequest = "05030001000000000000";

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedAssociation,
    testing::Values(FailureCase{"Refused", Failing(0, 5, 1, false, false), kAssociateRequest},
                    // Nothing follows "no acceptable methods": the proxy closes.
                    FailureCase{"NoAcceptableMethod", Failing(0xff, 0, 1, false, false), ""},
                    FailureCase{"GarbledReply", Failing(0, 0, 1, true, false), kAssociateRequest},
                    FailureCase{"RelayNamedByDomain", Failing(0, 0, 3, false, false), kAssociateRequest}),
    [](const auto& info) { return info.param.name; });

// A server that closes during the set-up fails the association the same way.
TEST_F(UDPProxyTest, QueuedDatagramsOfAnAssociationClosedDuringTheSetUpAreNotLost) {
  ScriptedSocksPeer::Script script = Failing(0, 0, 1, false, true);
  script.holdConnection = 0;
  ScriptedSocksPeer socks(script);
  Start(socks.Port());
  ASSERT_TRUE(proxy_.CreateAssociation(kEndpoint));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return socks.Greetings() == 1; }));
  EXPECT_TRUE(Send("only"));
  socks.Release();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return handler_.Unrelayed().size() == 1; }));
  EXPECT_EQ(handler_.Unrelayed()[0].payload, "only");
}

struct BurstCase {
  const char* name;
  bool afterDrop;  // the control connection of a ready association drops first
};

class QueueDuringSetUp : public UDPProxyTest, public testing::WithParamInterface<BurstCase> {};

// While the association is set up (first, or again after its control connection dropped) the
// game sends far more than the queue holds: the newest come through, in order, and nothing older.
TEST_P(QueueDuringSetUp, KeepsTheNewestDatagrams) {
  ScriptedSocksPeer::Script script;
  script.holdConnection = GetParam().afterDrop ? 1 : 0;
  script.dropAfterDatagrams = GetParam().afterDrop ? 1 : 0;
  ScriptedSocksPeer socks(script);
  Start(socks.Port());
  ASSERT_TRUE(proxy_.CreateAssociation(kEndpoint));
  size_t before = 0;
  if (GetParam().afterDrop) {
    ASSERT_TRUE(Send("first"));
    ASSERT_TRUE(handler_.WaitFor(1));
    // The next datagram after the drop associates again (at most once a second).
    ASSERT_TRUE(testsupport::WaitUntil([&] {
      Send("probe");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      win32test::AdvanceClock(20);
      return socks.Greetings() == 2;
    }));
    before = handler_.Seen().size();
  } else {
    ASSERT_TRUE(testsupport::WaitUntil([&] { return socks.Greetings() == 1; }));
  }
  constexpr int kBurst = 1000, kKept = 256;
  for (int i = 0; i < kBurst; ++i) ASSERT_TRUE(Send("b" + std::to_string(i)));
  socks.Release();
  ASSERT_TRUE(handler_.WaitFor(before + kKept));
  ASSERT_TRUE(Send("end"));  // what the relay echoes after it, all before it came back
  ASSERT_TRUE(handler_.WaitFor(before + kKept + 1));
  std::vector<std::string> expected;
  for (int i = kBurst - kKept; i < kBurst; ++i) expected.push_back("b" + std::to_string(i));
  expected.push_back("end");
  EXPECT_EQ(handler_.Payloads(before), expected);
}

INSTANTIATE_TEST_SUITE_P(Setups, QueueDuringSetUp,
                         testing::Values(BurstCase{"First", false}, BurstCase{"AgainAfterADrop", true}),
                         [](const auto& info) { return info.param.name; });

struct AgeCase {
  const char* name;
  DWORD gap;  // between the old datagrams and the new ones
  std::vector<std::string> delivered;
};

class QueueAge : public UDPProxyTest, public testing::WithParamInterface<AgeCase> {};

// Datagrams that came longer than the age bound before the newest are dropped; within it, or
// with nothing newer, they wait out the set-up however long it takes.
TEST_P(QueueAge, DropsWhatTheNewestLeftBehind) {
  const AgeCase& c = GetParam();
  ScriptedSocksPeer::Script script;
  script.holdConnection = 0;
  ScriptedSocksPeer socks(script);
  Start(socks.Port());
  ASSERT_TRUE(proxy_.CreateAssociation(kEndpoint));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return socks.Greetings() == 1; }));
  for (const char* payload : {"old0", "old1"}) EXPECT_TRUE(Send(payload));
  win32test::AdvanceClock(c.gap);
  for (const char* payload : {"new0", "new1"}) EXPECT_TRUE(Send(payload));
  win32test::AdvanceClock(5000);  // a slow set-up ages nothing by itself
  socks.Release();
  ASSERT_TRUE(handler_.WaitFor(c.delivered.size()));
  ASSERT_TRUE(Send("end"));
  ASSERT_TRUE(handler_.WaitFor(c.delivered.size() + 1));
  std::vector<std::string> expected = c.delivered;
  expected.push_back("end");
  EXPECT_EQ(handler_.Payloads(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Gaps, QueueAge,
    testing::Values(AgeCase{"BeyondTheBound", 1001, {"new0", "new1"}},
                    AgeCase{"WithinTheBound", 1000, {"old0", "old1", "new0", "new1"}}),
    [](const auto& info) { return info.param.name; });

// A server that never answers fails the association at the set-up's deadline: the next datagram
// finds it so, and the recent ones that waited go the other way before it.
TEST_F(UDPProxyTest, AStalledSetUpFailsAtItsDeadline) {
  ScriptedSocksPeer::Script script;
  script.stall = true;
  ScriptedSocksPeer socks(script);
  Start(socks.Port());
  ASSERT_TRUE(proxy_.CreateAssociation(kEndpoint));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return socks.Greetings() == 1; }));
  EXPECT_TRUE(Send("stale"));
  win32test::AdvanceClock(Socks5::kSetupTimeout - 500);
  EXPECT_TRUE(Send("recent"));
  win32test::AdvanceClock(500);
  EXPECT_FALSE(Send("late"));
  auto unrelayed = handler_.Unrelayed();
  ASSERT_EQ(unrelayed.size(), 1u);
  EXPECT_EQ(unrelayed[0].payload, "recent");
  EXPECT_TRUE(testsupport::WaitUntil([&] { return socks.EndsSeen() == 1; }));
}

}  // namespace
