/*
 * Checks TCP sockets driven through a completion port: AcceptEx and ConnectEx, data moving both
 * ways, end of stream, resets, shutdown and closing a socket with operations pending. The tests
 * build on SocketFixture: Connect leaves a peer connected to accepted_, and every overlapped call
 * is then matched with the completion Dequeue takes from port_ by its OVERLAPPED, key, error and
 * byte count. The Cancel tests get a pending operation from a CancelCase function, close the
 * socket that function hands back, and free the operation's memory at once so that any late access
 * by the layer can be caught. The last test repeats a receive racing its close for 100 rounds.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "socket_fixture.h"

namespace {

using wstest::Completion;
using wstest::Dequeue;

class Streams : public wstest::SocketFixture, public testing::WithParamInterface<int> {};

TEST_P(Streams, AcceptGivesBothAddressesAndDataFlowsBothWaysUntilTheEndOfStream) {
  const int family = GetParam();
  Connect(family);
  sockaddr *local = nullptr, *remote = nullptr;
  int localLength = 0, remoteLength = 0;
  // The sizes must match the AcceptEx call in StartAccept: no receive data and 44 bytes for each
  // address, which together fill the 88-byte acceptBuffer_.
  extensions_.getAcceptExSockaddrs(acceptBuffer_, 0, 44, 44, &local, &localLength, &remote, &remoteLength);
  const int expectedLength = family == AF_INET6 ? 28 : 16;
  EXPECT_EQ(local->sa_family, family);
  EXPECT_EQ(remote->sa_family, family);
  EXPECT_EQ(localLength, expectedLength);
  EXPECT_EQ(remoteLength, expectedLength);
  // The cast to sockaddr_in reads the port for both families, because sin_port and sin6_port share
  // an offset.
  EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in*>(local)->sin_port), wstest::LocalAddress(listener_).port());
  // The remote address of the accepted socket is the peer's own local endpoint.
  EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in*>(remote)->sin_port), peer_->LocalPort());

  char data[16];
  WSABUF buffer{sizeof data, data};
  OVERLAPPED receive{};
  DWORD bytes = 0, flags = 0;
  int issued = WSARecv(accepted_, &buffer, 1, &bytes, &flags, &receive, nullptr);
  ASSERT_TRUE(issued == 0 || WSAGetLastError() == WSA_IO_PENDING);
  ASSERT_TRUE(peer_->SendAll("hello", 5));
  Completion received = Dequeue(port_);
  EXPECT_EQ(received.overlapped, &receive);
  EXPECT_EQ(received.key, accepted_);
  EXPECT_EQ(received.error, 0u);
  ASSERT_EQ(received.bytes, 5u);
  EXPECT_EQ(std::string(data, 5), "hello");

  char reply[] = "world";
  WSABUF out{5, reply};
  OVERLAPPED send{};
  issued = WSASend(accepted_, &out, 1, &bytes, 0, &send, nullptr);
  ASSERT_TRUE(issued == 0 || WSAGetLastError() == WSA_IO_PENDING);
  // The send completes through the port even when WSASend succeeded at once.
  Completion sent = Dequeue(port_);
  EXPECT_EQ(sent.overlapped, &send);
  EXPECT_EQ(sent.bytes, 5u);
  char echoed[5];
  ASSERT_TRUE(peer_->ReceiveExact(echoed, 5));
  EXPECT_EQ(std::string(echoed, 5), "world");

  // The peer's shutdown makes the next receive complete with 0 bytes and no error, which marks end
  // of stream.
  peer_->ShutdownSend();
  // The OVERLAPPED is zeroed before it is used again, so nothing from the first receive carries
  // over.
  receive = {};
  issued = WSARecv(accepted_, &buffer, 1, &bytes, &flags, &receive, nullptr);
  ASSERT_TRUE(issued == 0 || WSAGetLastError() == WSA_IO_PENDING);
  Completion end = Dequeue(port_);
  EXPECT_EQ(end.overlapped, &receive);
  EXPECT_EQ(end.error, 0u);
  EXPECT_EQ(end.bytes, 0u);
  // Nothing else may follow the end-of-stream completion.
  ExpectQuiet();
}

INSTANTIATE_TEST_SUITE_P(Families, Streams, testing::Values(AF_INET, AF_INET6),
                         [](const auto& info) { return info.param == AF_INET ? "IPv4" : "IPv6"; });

// Closing a socket completes each of its pending operations with 995 and its own OVERLAPPED,
// before closesocket returns; the operation's memory is released right after.
class Cancel;
struct CancelCase {
  const char* name;
  // Starts one pending operation through the fixture and returns in victim the socket whose close
  // must cancel it. Ownership passes to the test, so TearDown does not close that socket a second
  // time.
  void (*pend)(Cancel&, SOCKET& victim, OVERLAPPED* overlapped, char* buffer);
};

class Cancel : public wstest::SocketFixture, public testing::WithParamInterface<CancelCase> {
 public:
  // Kept in the fixture so the datagram receive's address out-parameters outlive the pending call.
  sockaddr_in6 from_{};
  INT fromLength_ = sizeof from_;
};

void PendReceive(Cancel& f, SOCKET& victim, OVERLAPPED* overlapped, char* buffer) {
  f.Connect(AF_INET);
  WSABUF wsabuf{64, buffer};
  DWORD flags = 0;
  ASSERT_EQ(WSARecv(f.accepted_, &wsabuf, 1, nullptr, &flags, overlapped, nullptr), SOCKET_ERROR);
  ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);
  // Taken out of accepted_ so the fixture's TearDown leaves the closed socket alone.
  victim = std::exchange(f.accepted_, INVALID_SOCKET);
}

// An AcceptEx outstanding on a new listener of the family, into the fixture's accept socket.
void PendAccept(Cancel& f, int family, OVERLAPPED* overlapped, char* buffer) {
  // No peer ever connects, so the AcceptEx stays pending.
  f.listener_ = wstest::Listen(family);
  f.Associate(f.listener_);
  f.accepted_ = f.NewSocket(family);
  // FALSE with WSA_IO_PENDING is the only accepted outcome; the 88-byte buffer holds 0 bytes of
  // data plus two 44-byte address slots.
  ASSERT_FALSE(f.extensions_.acceptEx(f.listener_, f.accepted_, buffer, 0, 44, 44, nullptr, overlapped));
  ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);
}

void PendAcceptCloseListener(Cancel& f, SOCKET& victim, OVERLAPPED* overlapped, char* buffer) {
  // Uses IPv6, while the close-the-target case uses IPv4, so both families are covered.
  PendAccept(f, AF_INET6, overlapped, buffer);
  victim = std::exchange(f.listener_, INVALID_SOCKET);
}

void PendAcceptCloseTarget(Cancel& f, SOCKET& victim, OVERLAPPED* overlapped, char* buffer) {
  PendAccept(f, AF_INET, overlapped, buffer);
  victim = std::exchange(f.accepted_, INVALID_SOCKET);
}

void PendDatagramReceive(Cancel& f, SOCKET& victim, OVERLAPPED* overlapped, char* buffer) {
  // victim is never stored in the fixture, so only the test closes it.
  victim = f.NewSocket(AF_INET, SOCK_DGRAM);
  wstest::Address address = wstest::Loopback(AF_INET);
  ASSERT_EQ(bind(victim, address.get(), address.length), 0);
  f.Associate(victim);
  WSABUF wsabuf{64, buffer};
  DWORD flags = 0;
  ASSERT_EQ(WSARecvFrom(victim, &wsabuf, 1, nullptr, &flags, reinterpret_cast<sockaddr*>(&f.from_), &f.fromLength_,
                        overlapped, nullptr),
            SOCKET_ERROR);
  ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);
}

TEST_P(Cancel, ClosesocketCompletesThePendingOperationWithAbort) {
  auto overlapped = std::make_unique<OVERLAPPED>();
  // Both are on the heap so they can be freed right after closesocket, at which point any later
  // access by the layer becomes a use after free.
  auto buffer = std::make_unique<char[]>(88);
  SOCKET victim = INVALID_SOCKET;
  GetParam().pend(*this, victim, overlapped.get(), buffer.get());
  // An ASSERT inside the pend function only returns from that function, so the test has to check
  // for a fatal failure itself.
  if (HasFatalFailure()) return;
  // The operation must still be pending before the close.
  ExpectQuiet();

  ASSERT_EQ(closesocket(victim), 0);
  OVERLAPPED* expected = overlapped.get();
  overlapped.reset();  // nothing may touch the operation any more (the sanitizers watch)
  buffer.reset();
  Completion aborted = Dequeue(port_);
  EXPECT_TRUE(aborted.dequeued);
  EXPECT_EQ(aborted.overlapped, expected);
  EXPECT_EQ(aborted.error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(aborted.bytes, 0u);
  ExpectQuiet();
  // A second close fails with WSAENOTSOCK, which shows the first close released the socket.
  EXPECT_EQ(closesocket(victim), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

INSTANTIATE_TEST_SUITE_P(Pending, Cancel,
                         testing::Values(CancelCase{"Receive", PendReceive},
                                         CancelCase{"AcceptOfAClosedListener", PendAcceptCloseListener},
                                         CancelCase{"AcceptIntoAClosedSocket", PendAcceptCloseTarget},
                                         CancelCase{"DatagramReceive", PendDatagramReceive}),
                         [](const auto& info) { return info.param.name; });

using StreamErrors = wstest::SocketFixture;

TEST_F(StreamErrors, ClosingTheOnlyPortDropsTheCancelledCompletions) {
  Connect(AF_INET);
  auto buffer = std::make_unique<char[]>(64);
  WSABUF wsabuf{64, buffer.get()};
  OVERLAPPED receive{};
  DWORD flags = 0;
  ASSERT_EQ(WSARecv(accepted_, &wsabuf, 1, nullptr, &flags, &receive, nullptr), SOCKET_ERROR);
  // The old port is kept in a local so it can be closed while the receive is still pending.
  HANDLE port = port_;
  // TearDown closes port_, so it gets a fresh port instead of closing the old handle a second
  // time.
  port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);  // for TearDown
  CloseHandle(port);
  // The cancelled receive has no open port to complete to. The test requires only that the close
  // succeeds, with the buffer freed right afterwards.
  EXPECT_EQ(closesocket(accepted_), 0);
  accepted_ = INVALID_SOCKET;
  buffer.reset();
  // Posting to the closed handle fails, because the port is gone.
  EXPECT_FALSE(PostQueuedCompletionStatus(port, 0, 0, nullptr));
}

TEST_F(StreamErrors, ConnectExNeedsABoundSocketAndReportsRefusalThroughThePort) {
  // A port that nothing listens on any more.
  SOCKET closed = wstest::Listen(AF_INET);
  wstest::Address target = wstest::LocalAddress(closed);
  closesocket(closed);

  SOCKET s = NewSocket(AF_INET);
  Associate(s);
  OVERLAPPED connect{};
  // ConnectEx on an unbound socket fails at issue with WSAEINVAL and queues nothing, so the same
  // OVERLAPPED can be reused after bind.
  EXPECT_FALSE(extensions_.connectEx(s, target.get(), target.length, nullptr, 0, nullptr, &connect));
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  ExpectQuiet();

  wstest::Address any = wstest::Loopback(AF_INET);
  ASSERT_EQ(bind(s, any.get(), any.length), 0);
  BOOL done = extensions_.connectEx(s, target.get(), target.length, nullptr, 0, nullptr, &connect);
  ASSERT_FALSE(done);
  EXPECT_EQ(WSAGetLastError(), WSA_IO_PENDING);
  Completion refused = Dequeue(port_);
  EXPECT_EQ(refused.overlapped, &connect);
  EXPECT_EQ(refused.key, s);
  // The refusal arrives as an error completion, keyed by the socket, and not as a failure at
  // issue.
  EXPECT_EQ(refused.error, static_cast<DWORD>(ERROR_CONNECTION_REFUSED));
  closesocket(s);
}

TEST_F(StreamErrors, ConnectExReachesAListenerOfEitherFamily) {
  for (int family : {AF_INET, AF_INET6}) {
    SOCKET listener = wstest::Listen(family);
    SOCKET s = NewSocket(family);
    Associate(s);
    wstest::Address any = wstest::Loopback(family);
    ASSERT_EQ(bind(s, any.get(), any.length), 0);
    wstest::Address target = wstest::LocalAddress(listener);
    OVERLAPPED connect{};
    BOOL done = extensions_.connectEx(s, target.get(), target.length, nullptr, 0, nullptr, &connect);
    // The listener never accepts; the connection completes once the handshake finishes into its
    // backlog.
    ASSERT_TRUE(done || WSAGetLastError() == WSA_IO_PENDING);
    Completion connected = Dequeue(port_);
    EXPECT_EQ(connected.overlapped, &connect);
    EXPECT_EQ(connected.error, 0u) << family;
    // The option calls that follow are made after SO_UPDATE_CONNECT_CONTEXT on the connected
    // socket, and each one must succeed.
    EXPECT_EQ(setsockopt(s, SOL_SOCKET, SO_UPDATE_CONNECT_CONTEXT, nullptr, 0), 0);
    BOOL on = TRUE;
    EXPECT_EQ(setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&on), sizeof on), 0);
    EXPECT_EQ(setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char*>(&on), sizeof on), 0);
    // The tcp_keepalive fields are on/off, idle time and retry interval, both in milliseconds: on,
    // 300000 ms (5 minutes) and 1000 ms.
    tcp_keepalive values{1, 300000, 1000};
    DWORD bytes = 0;
    EXPECT_EQ(WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &bytes, nullptr, nullptr), 0);
    closesocket(s);
    closesocket(listener);
  }
}

TEST_F(StreamErrors, AResetCompletesWith64AndLaterCallsFailWith10054) {
  Connect(AF_INET);
  char data[64];
  WSABUF wsabuf{sizeof data, data};
  OVERLAPPED receive{};
  DWORD flags = 0;
  ASSERT_EQ(WSARecv(accepted_, &wsabuf, 1, nullptr, &flags, &receive, nullptr), SOCKET_ERROR);
  ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);
  peer_->Reset();
  Completion reset = Dequeue(port_);
  EXPECT_EQ(reset.overlapped, &receive);
  // ERROR_NETNAME_DELETED is the 64 in the test's name.
  EXPECT_EQ(reset.error, static_cast<DWORD>(ERROR_NETNAME_DELETED));

  OVERLAPPED later{};
  // Calls made after the reset fail at issue with WSAECONNRESET, the 10054 in the test's name.
  // They queue nothing, so both can share the OVERLAPPED named later.
  EXPECT_EQ(WSARecv(accepted_, &wsabuf, 1, nullptr, &flags, &later, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  EXPECT_EQ(WSASend(accepted_, &wsabuf, 1, nullptr, 0, &later, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  ExpectQuiet();
}

TEST_F(StreamErrors, ShutdownSendWaitsForTheSendsBeforeIt) {
  Connect(AF_INET);
  // Far more than the socket buffers hold, so the send is still being written at the shutdown.
  std::vector<char> payload(8 << 20);
  // The pattern changes with both the index and each 4096-byte block, so dropped, repeated or
  // reordered chunks show up in the comparison.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + i / 4096);
  WSABUF wsabuf{static_cast<ULONG>(payload.size()), payload.data()};
  OVERLAPPED send{};
  int issued = WSASend(accepted_, &wsabuf, 1, nullptr, 0, &send, nullptr);
  ASSERT_TRUE(issued == 0 || WSAGetLastError() == WSA_IO_PENDING);
  // The shutdown is requested while the big send is still in progress.
  EXPECT_EQ(shutdown(accepted_, SD_SEND), 0);
  OVERLAPPED late{};
  EXPECT_EQ(WSASend(accepted_, &wsabuf, 1, nullptr, 0, &late, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN);

  std::string received;
  // The peer reads until end of stream, so all 8 MiB arriving shows that the shutdown took effect
  // only after the earlier send.
  ASSERT_TRUE(peer_->ReceiveToEnd(received));
  EXPECT_EQ(received.size(), payload.size());
  EXPECT_TRUE(received == std::string(payload.begin(), payload.end()));
  // The send is dequeued only after the peer has drained the data, because a send this large
  // cannot finish before then.
  Completion sent = Dequeue(port_);
  EXPECT_EQ(sent.overlapped, &send);
  EXPECT_EQ(sent.error, 0u);
  EXPECT_EQ(sent.bytes, payload.size());
}

}  // namespace

namespace {

// Data arriving while the socket is closed: the receive completes exactly once, with the data
// or with 995, and never after closesocket has returned.
TEST_F(StreamErrors, AReceiveRacingItsCloseCompletesExactlyOnce) {
  // The race is repeated because a single round might hit only one of the two outcomes.
  for (int round = 0; round < 100; ++round) {
    Connect(AF_INET);
    auto buffer = std::make_unique<char[]>(64);
    auto receive = std::make_unique<OVERLAPPED>();
    WSABUF wsabuf{64, buffer.get()};
    DWORD flags = 0;
    ASSERT_EQ(WSARecv(accepted_, &wsabuf, 1, nullptr, &flags, receive.get(), nullptr), SOCKET_ERROR);
    // The thread uses peer_ by reference, so it is joined before peer_ is reset.
    std::thread sender([&] { peer_->SendAll("x", 1); });
    ASSERT_EQ(closesocket(accepted_), 0);
    OVERLAPPED* expected = receive.get();
    // Freed right after closesocket returns, so any later completion write would land in freed
    // memory.
    receive.reset();
    buffer.reset();
    sender.join();
    Completion completion = Dequeue(port_);
    EXPECT_EQ(completion.overlapped, expected);
    EXPECT_TRUE((completion.error == 0 && completion.bytes == 1) ||
                (completion.error == ERROR_OPERATION_ABORTED && completion.bytes == 0))
        << completion.error << " " << completion.bytes;
    // A timeout of 0 checks at once that no second completion follows.
    EXPECT_FALSE(Dequeue(port_, 0).dequeued);
    // accepted_ is already closed, so it is cleared here; the listener is closed and the peer
    // dropped so that the next round's Connect starts fresh.
    accepted_ = INVALID_SOCKET;
    closesocket(std::exchange(listener_, INVALID_SOCKET));
    peer_.reset();
  }
}

}  // namespace
