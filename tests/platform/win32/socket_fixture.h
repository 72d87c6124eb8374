// A completion port and a connection accepted from a real peer, for the layer's socket tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "loopback_peer.h"
#include "winsock_helpers.h"

namespace wstest {

class SocketFixture : public testing::Test {
 public:
  void SetUp() override {
    port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    ASSERT_NE(port_, nullptr);
    extensions_ = FetchExtensions();
    ASSERT_NE(extensions_.acceptEx, nullptr);
    ASSERT_NE(extensions_.connectEx, nullptr);
    ASSERT_NE(extensions_.getAcceptExSockaddrs, nullptr);
  }

  void TearDown() override {
    for (SOCKET s : {accepted_, listener_})
      if (s != INVALID_SOCKET) closesocket(s);
    CloseHandle(port_);
  }

  void Associate(SOCKET s) { ASSERT_EQ(CreateIoCompletionPort(reinterpret_cast<HANDLE>(s), port_, s, 1), port_); }

  SOCKET NewSocket(int family, int type = SOCK_STREAM) {
    return WSASocketW(family, type, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
  }

  // A listener of the family on the port, with an AcceptEx outstanding into accepted_.
  void StartAccept(int family) {
    listener_ = Listen(family);
    ASSERT_NE(listener_, INVALID_SOCKET);
    Associate(listener_);
    accepted_ = NewSocket(family);
    DWORD bytes = 0;
    BOOL done = extensions_.acceptEx(listener_, accepted_, acceptBuffer_, 0, 44, 44, &bytes, &acceptOverlapped_);
    ASSERT_TRUE(done || WSAGetLastError() == WSA_IO_PENDING);
  }

  // A peer connected to a listener of the family, accepted into accepted_ and associated.
  void Connect(int family) {
    StartAccept(family);
    peer_.emplace(loopback::Peer::Connect(family, LocalAddress(listener_).port()));
    ASSERT_TRUE(peer_->ok());
    Completion accept = Dequeue(port_);
    ASSERT_TRUE(accept.dequeued);
    ASSERT_EQ(accept.error, 0u);
    ASSERT_EQ(accept.overlapped, &acceptOverlapped_);
    ASSERT_EQ(accept.key, listener_);
    ASSERT_EQ(setsockopt(accepted_, SOL_SOCKET, SO_UPDATE_ACCEPT_CONTEXT, reinterpret_cast<char*>(&listener_),
                         sizeof listener_),
              0);
    Associate(accepted_);
  }

  // Nothing more arrives on the port within a short while.
  void ExpectQuiet() { EXPECT_FALSE(Dequeue(port_, 100).dequeued); }

  HANDLE port_ = nullptr;
  Extensions extensions_;
  SOCKET listener_ = INVALID_SOCKET;
  SOCKET accepted_ = INVALID_SOCKET;
  char acceptBuffer_[88] = {};
  OVERLAPPED acceptOverlapped_{};
  std::optional<loopback::Peer> peer_;
};

}  // namespace wstest
