#include <gtest/gtest.h>
#include <winsock2.h>

#include <thread>

#include "winsock_helpers.h"

namespace {

TEST(CompletionPort, PostedPacketsArriveInOrderAndAnEmptyWaitTimesOut) {
  HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
  ASSERT_NE(port, nullptr);
  OVERLAPPED first{}, second{};
  ASSERT_TRUE(PostQueuedCompletionStatus(port, 7, 11, &first));
  ASSERT_TRUE(PostQueuedCompletionStatus(port, 0, 12, &second));

  wstest::Completion a = wstest::Dequeue(port), b = wstest::Dequeue(port);
  EXPECT_EQ(a.overlapped, &first);
  EXPECT_EQ(a.key, 11u);
  EXPECT_EQ(a.bytes, 7u);
  EXPECT_EQ(a.error, 0u);
  EXPECT_EQ(b.overlapped, &second);
  EXPECT_EQ(b.key, 12u);

  wstest::Completion none = wstest::Dequeue(port, 20);
  EXPECT_FALSE(none.dequeued);
  EXPECT_EQ(none.overlapped, nullptr);
  EXPECT_EQ(none.error, static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(port);
}

TEST(CompletionPort, ClosingThePortReleasesItsWaiter) {
  HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
  wstest::Completion seen;
  std::thread waiter([&] { seen = wstest::Dequeue(port, INFINITE); });
  Sleep(50);  // let the waiter block; it is released either way
  CloseHandle(port);
  waiter.join();
  EXPECT_FALSE(seen.dequeued);
  EXPECT_EQ(seen.error, static_cast<DWORD>(ERROR_ABANDONED_WAIT_0));
}

TEST(CompletionPort, ASocketJoinsOnePortOnlyAndOtherHandlesNone) {
  HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
  HANDLE other = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
  ASSERT_NE(s, INVALID_SOCKET);
  EXPECT_NE(s, 0u);
  EXPECT_EQ(CreateIoCompletionPort(reinterpret_cast<HANDLE>(s), port, s, 1), port);
  EXPECT_EQ(CreateIoCompletionPort(reinterpret_cast<HANDLE>(s), other, s, 1), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(CreateIoCompletionPort(event, port, 1, 1), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(event);
  closesocket(s);
  CloseHandle(other);
  CloseHandle(port);
}

}  // namespace
