/*
 * Checks overlapped UDP sockets on a completion port, once for IPv4 and once for IPv6 through the
 * Datagrams parameter. Each test makes a socket, associates it with the fixture's port_, issues
 * WSARecvFrom or WSASendTo, and matches the completion it dequeues to that call's OVERLAPPED. A
 * loopback::Peer on the other side sends and receives plain datagrams. ReceiveFrom bundles the
 * buffer, sender address and OVERLAPPED, which must stay alive until the receive is dequeued.
 */
#include <gtest/gtest.h>

#include <string>

#include "socket_fixture.h"

namespace {

using wstest::Completion;
using wstest::Dequeue;

class Datagrams : public wstest::SocketFixture, public testing::WithParamInterface<int> {};

// One WSARecvFrom with its buffer and the sender's address, which live until it completes.
struct ReceiveFrom {
  char data[64];
  // Sized for IPv6 so it can hold a sender of either family.
  sockaddr_in6 from{};
  // In and out: starts as the buffer's size, and the receive sets it to the sender's real length,
  // 16 or 28.
  INT fromLength = sizeof from;
  OVERLAPPED overlapped{};

  // Returns SOCKET_ERROR with WSA_IO_PENDING when the receive waits for data; the result then
  // arrives only through the port.
  int Issue(SOCKET s) {
    WSABUF wsabuf{sizeof data, data};
    DWORD flags = 0;
    return WSARecvFrom(s, &wsabuf, 1, nullptr, &flags, reinterpret_cast<sockaddr*>(&from), &fromLength,
                       &overlapped, nullptr);
  }
};

TEST_P(Datagrams, RoundTripCarriesTheSendersAddressInTheWindowsFamily) {
  const int family = GetParam();
  SOCKET s = NewSocket(family, SOCK_DGRAM);
  ASSERT_NE(s, INVALID_SOCKET);
  Associate(s);
  ReceiveFrom receive;
  // No address yet: as on Windows, the socket cannot receive.
  EXPECT_EQ(receive.Issue(s), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

  wstest::Address local = wstest::Loopback(family);
  ASSERT_EQ(bind(s, local.get(), local.length), 0);
  // The same ReceiveFrom is reused because the rejected issue queued nothing for its OVERLAPPED.
  ASSERT_EQ(receive.Issue(s), SOCKET_ERROR);
  ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);

  loopback::Peer peer = loopback::Peer::Datagram(family);
  ASSERT_TRUE(peer.ok());
  // The peer sends to the port the socket was bound to, read back from the socket itself.
  ASSERT_TRUE(peer.SendTo("ping", 4, wstest::LocalAddress(s).port()));
  Completion received = Dequeue(port_);
  EXPECT_EQ(received.overlapped, &receive.overlapped);
  EXPECT_EQ(received.error, 0u);
  ASSERT_EQ(received.bytes, 4u);
  EXPECT_EQ(std::string(receive.data, 4), "ping");
  EXPECT_EQ(receive.from.sin6_family, family);
  // sizeof(sockaddr_in6) is 28 and sizeof(sockaddr_in) is 16, so the length shows which family the
  // layer reported.
  EXPECT_EQ(receive.fromLength, family == AF_INET6 ? 28 : 16);
  // sin6_port sits where sin_port does, so this reads the port for either family.
  EXPECT_EQ(ntohs(receive.from.sin6_port), peer.LocalPort());

  char reply[] = "pong";
  WSABUF out{4, reply};
  OVERLAPPED send{};
  // The reply goes to the reported address and length exactly as received, which shows they can be
  // used again as a destination.
  int issued = WSASendTo(s, &out, 1, nullptr, 0, reinterpret_cast<sockaddr*>(&receive.from), receive.fromLength,
                         &send, nullptr);
  ASSERT_TRUE(issued == 0 || WSAGetLastError() == WSA_IO_PENDING);
  Completion sent = Dequeue(port_);
  EXPECT_EQ(sent.overlapped, &send);
  EXPECT_EQ(sent.bytes, 4u);
  char back[16];
  std::uint16_t fromPort = 0;
  ASSERT_EQ(peer.ReceiveFrom(back, sizeof back, fromPort), 4);
  EXPECT_EQ(std::string(back, 4), "pong");
  // The reply must come from the socket's own bound port.
  EXPECT_EQ(fromPort, wstest::LocalAddress(s).port());
  closesocket(s);
}

TEST_P(Datagrams, AnUnboundSocketGetsItsAddressFromItsFirstSend) {
  const int family = GetParam();
  SOCKET s = NewSocket(family, SOCK_DGRAM);
  Associate(s);
  loopback::Peer peer = loopback::Peer::Datagram(family);
  wstest::Address to = wstest::Loopback(family, peer.LocalPort());
  char payload[] = "first";
  WSABUF out{5, payload};
  OVERLAPPED send{};
  // s was never bound, so this send is what gives it a local address.
  int issued = WSASendTo(s, &out, 1, nullptr, 0, to.get(), to.length, &send, nullptr);
  ASSERT_TRUE(issued == 0 || WSAGetLastError() == WSA_IO_PENDING);
  EXPECT_EQ(Dequeue(port_).overlapped, &send);
  char back[16];
  std::uint16_t fromPort = 0;
  ASSERT_EQ(peer.ReceiveFrom(back, sizeof back, fromPort), 5);
  // The port the peer saw is the one the layer chose for s.
  EXPECT_EQ(fromPort, wstest::LocalAddress(s).port());

  ReceiveFrom receive;
  issued = receive.Issue(s);
  // Unlike the unbound receive in the test above, this one is accepted because the send has bound
  // the socket.
  ASSERT_TRUE(issued == 0 || WSAGetLastError() == WSA_IO_PENDING);
  ASSERT_TRUE(peer.SendTo("reply", 5, fromPort));
  Completion received = Dequeue(port_);
  EXPECT_EQ(received.overlapped, &receive.overlapped);
  EXPECT_EQ(received.bytes, 5u);
  closesocket(s);
}

// The lambda names the instances IPv4 and IPv6 instead of their index.
INSTANTIATE_TEST_SUITE_P(Families, Datagrams, testing::Values(AF_INET, AF_INET6),
                         [](const auto& info) { return info.param == AF_INET ? "IPv4" : "IPv6"; });

}  // namespace
