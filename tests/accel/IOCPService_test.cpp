/*
 * Drives IOCPService through start, post and stop in different orders, checking what reaches a
 * RecordingHandler: keys, overlapped pointers, byte counts, errors and the worker's thread id.
 * Other tests hold a completion in a handler that blocks to time StopService, let waits time out
 * with nothing posted, make a refused ConnectEx report its error through the port, and inject
 * faults into port or thread creation during a start.
 */
#include <gtest/gtest.h>
#include <mswsock.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <thread>

#include "IOCPService.h"
#include "recording_handler.h"
#include "win32/fault_testing.h"

namespace {

TEST(IOCPService, ASecondStartFailsKeepsTheThreadAndReplacesTheHandler) {
  IOCPService service;
  RecordingHandler first, second;
  ASSERT_TRUE(service.StartService(&first));
  OVERLAPPED a{}, b{};
  ASSERT_TRUE(service.PostCompletion(1, &a));
  ASSERT_TRUE(first.WaitFor(1));

  // A second start on a running service fails, yet it installs the new handler: completion 2
  // reaches second on the first start's thread, and first sees nothing more.
  EXPECT_FALSE(service.StartService(&second));
  ASSERT_TRUE(service.PostCompletion(2, &b));
  ASSERT_TRUE(second.WaitFor(1));
  // A posted completion carries no bytes and no error; its key and overlapped pointer arrive
  // unchanged.
  auto seen = second.Seen();
  EXPECT_EQ(seen[0].key, 2u);
  EXPECT_EQ(seen[0].overlapped, &b);
  EXPECT_EQ(seen[0].bytes, 0u);
  EXPECT_EQ(seen[0].error, 0u);
  EXPECT_EQ(seen[0].threadId, first.Seen()[0].threadId);
  EXPECT_EQ(first.Seen().size(), 1u);
  service.StopService();
}

TEST(IOCPService, StopWithoutStartDoesNothingAndAStoppedServiceStartsAgain) {
  IOCPService service;
  // Stopping a service that never started must be allowed.
  service.StopService();
  RecordingHandler handler;
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(service.StartService(&handler));
    OVERLAPPED overlapped{};
    ASSERT_TRUE(service.PostCompletion(round, &overlapped));
    // The handler's count runs on across rounds: round 0 waits for 1 completion, round 1 for 2.
    ASSERT_TRUE(handler.WaitFor(round + 1));
    service.StopService();
    EXPECT_FALSE(service.PostCompletion(round, &overlapped));  // the port is gone
  }
}

// The stop request waits for the completion being handled, then for the next look at the stop
// event, which comes at the latest after the 500 ms wait.
TEST(IOCPService, StopWaitsForTheCompletionBeingHandled) {
  // Both events are manual-reset: OnComplete signals entered, then blocks the worker until the
  // test sets release.
  struct Blocking : IOCPHandler {
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    void OnComplete(ULONG_PTR, DWORD, OVERLAPPED*, DWORD) override {
      SetEvent(entered);
      WaitForSingleObject(release, INFINITE);
    }
  } handler;
  IOCPService service;
  ASSERT_TRUE(service.StartService(&handler));
  OVERLAPPED overlapped{};
  ASSERT_TRUE(service.PostCompletion(0, &overlapped));
  // Twenty seconds bound the wait, so a service that never calls the handler fails the test
  // instead of hanging it.
  ASSERT_EQ(WaitForSingleObject(handler.entered, 20000), WAIT_OBJECT_0);

  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    service.StopService();
    stopped = true;
  });
  Sleep(600);  // longer than one wait on the port: only the running completion holds the stop
  // The stopper is still blocked because the handler has not returned.
  EXPECT_FALSE(stopped.load());
  SetEvent(handler.release);
  stopper.join();
  EXPECT_TRUE(stopped.load());
  CloseHandle(handler.entered);
  CloseHandle(handler.release);
}

TEST(IOCPService, AWaitWithoutCompletionReachesNobody) {
  IOCPService service;
  RecordingHandler handler;
  ASSERT_TRUE(service.StartService(&handler));
  Sleep(1200);  // two waits of 500 ms time out
  service.StopService();
  // Timed-out waits produce no completion, so the handler is never called.
  EXPECT_TRUE(handler.Seen().empty());
}

TEST(IOCPService, AFailedOperationReachesTheHandlerWithItsErrorAndOverlapped) {
  IOCPService service;
  RecordingHandler handler;
  ASSERT_TRUE(service.StartService(&handler));

  // A listening socket bound to port 0 gets a free loopback port from the system; once it is
  // closed, nothing listens there and a connect to it is refused.
  SOCKET closed = WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(closed, 1), 0);
  sockaddr_in target{};
  getsockname(closed, reinterpret_cast<sockaddr*>(&target), &length);
  closesocket(closed);

  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
  ASSERT_TRUE(service.AddSocket(s));
  LPFN_CONNECTEX connectEx = nullptr;
  // ConnectEx is an extension function, so its address must be fetched through WSAIoctl before
  // use.
  GUID id = WSAID_CONNECTEX;
  DWORD bytes = 0;
  ASSERT_EQ(WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &connectEx, sizeof connectEx, &bytes,
                     nullptr, nullptr),
            0);
  // ConnectEx needs a bound socket; port 0 again lets the system choose.
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  OVERLAPPED connect{};
  // The call returns false with WSA_IO_PENDING, so the refusal arrives only as a completion on the
  // port.
  ASSERT_FALSE(connectEx(s, reinterpret_cast<sockaddr*>(&target), sizeof target, nullptr, 0, nullptr, &connect));
  ASSERT_EQ(WSAGetLastError(), WSA_IO_PENDING);
  ASSERT_TRUE(handler.WaitFor(1));
  auto seen = handler.Seen();
  EXPECT_EQ(seen[0].overlapped, &connect);
  EXPECT_EQ(seen[0].key, s);
  EXPECT_EQ(seen[0].error, static_cast<DWORD>(ERROR_CONNECTION_REFUSED));
  closesocket(s);
  service.StopService();
}

// A start that fails leaves nothing behind, so a later start succeeds.
class IOCPServiceStartFailure : public testing::TestWithParam<win32test::Call> {
 protected:
  // Clearing faults keeps an unused injected failure from reaching the next test.
  void TearDown() override { win32test::ClearFaults(); }
};

TEST_P(IOCPServiceStartFailure, ReturnsFalseAndALaterStartSucceeds) {
  IOCPService service;
  RecordingHandler handler;
  // Only the next call of the chosen API fails, with ERROR_NOT_ENOUGH_MEMORY, so the second start
  // succeeds.
  win32test::FailNextCall(GetParam(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_FALSE(service.StartService(&handler));
  OVERLAPPED overlapped{};
  // After a failed start there is no port to post to, and StopService must be harmless.
  EXPECT_FALSE(service.PostCompletion(0, &overlapped));
  service.StopService();

  ASSERT_TRUE(service.StartService(&handler));
  ASSERT_TRUE(service.PostCompletion(7, &overlapped));
  ASSERT_TRUE(handler.WaitFor(1));
  EXPECT_EQ(handler.Seen()[0].key, 7u);
  service.StopService();
}

INSTANTIATE_TEST_SUITE_P(Calls, IOCPServiceStartFailure,
                         testing::Values(win32test::Call::CreateIoCompletionPort, win32test::Call::CreateThread),
                         [](const auto& info) {
                           // Test names end in "Port" or "Thread", after the API that is made to
                           // fail.
                           return info.param == win32test::Call::CreateThread ? "Thread" : "Port";
                         });

}  // namespace
