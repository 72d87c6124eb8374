#include <gtest/gtest.h>
#include <winsock2.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "test_support.h"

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

// A bound datagram socket on the port with a receive waiting: a thread that waits on the port
// then waits on its sockets' readiness.
struct WaitingReceive {
  SOCKET socket = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  char buffer[16];
  OVERLAPPED overlapped{};

  void Start(HANDLE port) {
    ASSERT_EQ(CreateIoCompletionPort(reinterpret_cast<HANDLE>(socket), port, 1, 0), port);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    WSABUF wsabuf{sizeof buffer, buffer};
    DWORD bytes = 0, flags = 0;
    ASSERT_EQ(WSARecvFrom(socket, &wsabuf, 1, &bytes, &flags, nullptr, nullptr, &overlapped, nullptr), SOCKET_ERROR);
    ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);
  }
};

// A packet goes to the thread that began waiting last, whether the port has sockets (one
// thread then waits for their readiness) or none.
TEST(CompletionPort, APacketWakesTheLatestWaiter) {
  for (bool withSocket : {false, true}) {
    SCOPED_TRACE(withSocket ? "with a socket" : "without sockets");
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    WaitingReceive receive;
    if (withSocket) {
      ASSERT_NO_FATAL_FAILURE(receive.Start(port));
    }
    std::atomic<pid_t> ids[2] = {0, 0};
    wstest::Completion seen[2];
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
      waiters.emplace_back([&, i] {
        ids[i] = static_cast<pid_t>(syscall(SYS_gettid));
        seen[i] = wstest::Dequeue(port, 5000);
      });
      ASSERT_TRUE(testsupport::WaitUntil([&] { return ids[i].load() != 0; }));
      ASSERT_TRUE(testsupport::WaitUntilThreadSleeps(ids[i]));
    }
    OVERLAPPED posted{};
    ASSERT_TRUE(PostQueuedCompletionStatus(port, 0, 9, &posted));
    waiters[1].join();
    EXPECT_EQ(seen[1].overlapped, &posted);
    // The first waiter gets the receive's 995, or is let go by the port's close.
    closesocket(receive.socket);
    if (!withSocket) CloseHandle(port);
    waiters[0].join();
    if (withSocket) {
      EXPECT_EQ(seen[0].overlapped, &receive.overlapped);
      EXPECT_EQ(seen[0].error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
      CloseHandle(port);
    } else {
      EXPECT_EQ(seen[0].error, static_cast<DWORD>(ERROR_ABANDONED_WAIT_0));
    }
  }
}

// The thread that waits on a port's readiness is interrupted by each packet posted while it
// sleeps there, the hundredth as the first: no wake is lost however many came before.
TEST(CompletionPort, EveryPacketPostedWhileTheWaiterSleepsOnItsSocketsEndsTheWait) {
  HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
  WaitingReceive receive;
  ASSERT_NO_FATAL_FAILURE(receive.Start(port));

  constexpr int kPackets = 100;
  OVERLAPPED posted[kPackets] = {};
  std::atomic<pid_t> id{0};
  std::atomic<int> taken{0};
  std::vector<OVERLAPPED*> seen;
  std::thread waiter([&] {
    id = static_cast<pid_t>(syscall(SYS_gettid));
    for (int i = 0; i < kPackets; ++i) {
      wstest::Completion completion = wstest::Dequeue(port, 30000);
      if (!completion.dequeued) break;
      seen.push_back(completion.overlapped);
      ++taken;
    }
  });
  ASSERT_TRUE(testsupport::WaitUntil([&] { return id.load() != 0; }));
  bool lost = false;
  for (int i = 0; i < kPackets && !lost; ++i) {
    ASSERT_TRUE(testsupport::WaitUntilThreadSleeps(id));
    ASSERT_TRUE(PostQueuedCompletionStatus(port, 0, 2, &posted[i]));
    // A lost wake leaves the packet queued until the waiter's time-out.
    lost = !testsupport::WaitUntil([&] { return taken.load() == i + 1; });
  }
  EXPECT_FALSE(lost) << "packet " << taken.load() << " stayed queued";
  closesocket(receive.socket);
  CloseHandle(port);  // lets a waiter still waiting go
  waiter.join();
  ASSERT_EQ(seen.size(), static_cast<size_t>(lost ? taken.load() : kPackets));
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], &posted[i]) << i;
}

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// With no thread waiting on the port, the layer's reactor thread looks after its sockets every
// few milliseconds; between its looks it sleeps, it never spins.
TEST(CompletionPort, AnUnattendedPortCostsTheProcessNoCpuWhileNothingHappens) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitizer's own threads spend CPU that the process's count cannot tell apart";
#endif
  HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
  WaitingReceive receive;
  ASSERT_NO_FATAL_FAILURE(receive.Start(port));
  double before = ProcessCpuSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // A reactor that spun through the last part of each millisecond it rounded away spent about
  // 20 ms here; one that sleeps, well under 1 ms.
  EXPECT_LT(ProcessCpuSeconds() - before, 0.010);
  closesocket(receive.socket);
  CloseHandle(port);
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
