// The UDP relay proxy against real SOCKS5 servers and a scripted one, with a UDP echo as the
// destination and a recording handler in the redirection controller's place.
#include "UDPProxy.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "companion_fixture.h"
#include "socket_addresses.h"
#include "socks_peers.h"
#include "test_support.h"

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
  std::vector<RelayedDatagram> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  bool WaitFor(size_t count) {
    return testsupport::WaitUntil([&] { return Seen().size() >= count; });
  }

 private:
  std::mutex mutex_;
  std::vector<RelayedDatagram> seen_;
};

constexpr ULONGLONG kEndpoint = 0x100000007ull;

class UDPProxyTest : public testing::Test {
 protected:
  void TearDown() override { proxy_.StopProxy(); }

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
        for (const auto& datagram : handler_.Seen())
          if (datagram.payload == "after") return true;
        return false;
      });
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

}  // namespace
