/*
 * Checks how the socket layer reports failures that the win32test hooks inject into its calls. An
 * injected failure can happen in one of two ways: the call itself returns the error, or it reports
 * WSA_IO_PENDING and the error then arrives as a completion on the port. Each test injects a
 * failure, checks where the error shows up, and then checks that the next call behaves normally.
 * Faults builds on SocketFixture, so Connect must run before Receive or Send, which both work on
 * accepted_.
 */
#include <gtest/gtest.h>

#include "socket_fixture.h"
#include "win32/fault_testing.h"

namespace {

using wstest::Completion;
using wstest::Dequeue;
using win32test::Call;

class Faults : public wstest::SocketFixture {
 protected:
  // Clears the injected faults before the base TearDown closes the sockets and the port, so a
  // fault still set cannot change those calls or the next test.
  void TearDown() override {
    win32test::ClearFaults();
    SocketFixture::TearDown();
  }

  int Receive(OVERLAPPED* overlapped) {
    WSABUF wsabuf{sizeof data_, data_};
    DWORD flags = 0;
    return WSARecv(accepted_, &wsabuf, 1, nullptr, &flags, overlapped, nullptr);
  }

  int Send(OVERLAPPED* overlapped) {
    // The literal is only read by the send, so the const_cast never leads to a write.
    WSABUF wsabuf{4, const_cast<char*>("data")};
    return WSASend(accepted_, &wsabuf, 1, nullptr, 0, overlapped, nullptr);
  }

  char data_[16];
};

TEST_F(Faults, AFailureWhenIssuedReportsItsCodeQueuesNothingAndFiresOnce) {
  Connect(AF_INET);
  win32test::FailNextCall(Call::WSARecv, WSAECONNRESET);
  OVERLAPPED failed{};
  EXPECT_EQ(Receive(&failed), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  // A failure at issue must queue nothing on the port.
  ExpectQuiet();

  OVERLAPPED next{};
  // The fault fires only once, so this receive behaves normally.
  int issued = Receive(&next);
  ASSERT_TRUE(issued == 0 || WSAGetLastError() == WSA_IO_PENDING);
  ASSERT_TRUE(peer_->SendAll("x", 1));
  Completion received = Dequeue(port_);
  EXPECT_EQ(received.overlapped, &next);
  EXPECT_EQ(received.bytes, 1u);
}

TEST_F(Faults, AnErrorCompletionIsPendingAtIssueAndArrivesThroughThePort) {
  Connect(AF_INET);
  win32test::CompleteNextCallWithError(Call::WSASend, ERROR_NETNAME_DELETED);
  OVERLAPPED send{};
  EXPECT_EQ(Send(&send), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSA_IO_PENDING);
  Completion failed = Dequeue(port_);
  EXPECT_EQ(failed.overlapped, &send);
  // The key is the socket, because Associate registers each socket with itself as its key.
  EXPECT_EQ(failed.key, accepted_);
  EXPECT_EQ(failed.error, static_cast<DWORD>(ERROR_NETNAME_DELETED));
  // An error completion reports zero bytes transferred.
  EXPECT_EQ(failed.bytes, 0u);

  // Nothing was written: the peer's next bytes are those of the following send.
  OVERLAPPED real{};
  int issued = Send(&real);
  ASSERT_TRUE(issued == 0 || WSAGetLastError() == WSA_IO_PENDING);
  EXPECT_EQ(Dequeue(port_).overlapped, &real);
  char received[4];
  ASSERT_TRUE(peer_->ReceiveExact(received, 4));
  EXPECT_EQ(std::string(received, 4), "data");
}

TEST_F(Faults, CallsWithoutACompletionFailWhenIssued) {
  struct Case {
    Call call;
    // Returns SOCKET_ERROR when the call failed and 0 when it succeeded.
    int (*issue)();
  };
  const Case cases[] = {
      {Call::Socket, [] { return socket(AF_INET, SOCK_STREAM, 0) == INVALID_SOCKET ? SOCKET_ERROR : 0; }},
      {Call::Listen, [] { return wstest::Listen(AF_INET) == INVALID_SOCKET ? SOCKET_ERROR : 0; }},
      {Call::CreateIoCompletionPort,
       [] { return CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0) ? 0 : SOCKET_ERROR; }},
  };
  for (const Case& c : cases) {
    win32test::FailNextCall(c.call, WSAENOBUFS);
    // The enum value is printed so that a failure shows which case broke.
    EXPECT_EQ(c.issue(), SOCKET_ERROR) << static_cast<int>(c.call);
    // Each of these calls leaves the injected code in GetLastError, including
    // CreateIoCompletionPort, which is not a socket call.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAENOBUFS));
  }
}

}  // namespace
