// Waits on the overlapped requests of the driver's device, against a real kestrixd: the thread
// that waits on a request's event receives the device's answers itself, so these hold what
// such a thread must not break. Its own answer and other threads' answers reach their waiters,
// a signal of another object, a cancel and a close bring it out of its wait at once, and a
// request that nobody waits for is still answered.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "device_client.h"
#include "kestrixd_fixture.h"

namespace kestrixd_test {
namespace {

constexpr DWORD kDriverType = 0x22019C;
constexpr DWORD kDriverInformation = 0x2201B8;  // answers with the key it was asked
// How long a test waits for a wait to end before it fails; the waits themselves end later, so
// that a test whose wait is never ended still stops by itself.
constexpr auto kBound = std::chrono::seconds(60);
constexpr DWORD kWaiterMs = 90000;

pid_t ThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// An overlapped I/O control with an event of its own.
struct Asked {
  Asked(HANDLE device, DWORD code, std::uint32_t asked, BOOL manualReset = FALSE)
      : event(CreateEventW(nullptr, manualReset, FALSE, nullptr)), key(asked) {
    overlapped.hEvent = event;
    DWORD inputSize = code == kDriverInformation ? sizeof key : 0;  // the others take no input
    issued = !DeviceIoControl(device, code, &key, inputSize, answer, sizeof answer, nullptr, &overlapped) &&
             GetLastError() == ERROR_IO_PENDING;
  }
  ~Asked() { CloseHandle(event); }
  Asked(const Asked&) = delete;
  Asked& operator=(const Asked&) = delete;

  // The driver-information answer to this request's own key.
  bool AnsweredWithItsKey(HANDLE device) {
    DWORD bytes = 0;
    return GetOverlappedResult(device, &overlapped, &bytes, FALSE) && bytes == sizeof answer &&
           std::memcmp(answer, &key, sizeof key) == 0;
  }
  DWORD Error(HANDLE device) {
    DWORD bytes = 0;
    return GetOverlappedResult(device, &overlapped, &bytes, FALSE) ? ERROR_SUCCESS : GetLastError();
  }

  HANDLE event;
  OVERLAPPED overlapped{};
  std::uint32_t key;
  std::uint8_t answer[16] = {};
  bool issued = false;
};

struct Handle {
  HANDLE value;
  explicit Handle(HANDLE h) : value(h) {}
  ~Handle() { CloseHandle(value); }
};

// A call made on a thread of its own, whose kernel id is known once it runs.
template <class Result>
class OnThread {
 public:
  template <class Call>
  explicit OnThread(Call call)
      : result_(std::async(std::launch::async, [this, call] {
          id_.set_value(ThreadId());
          return call();
        })),
        id_value_(id_.get_future().get()) {}

  bool Asleep() const { return testsupport::WaitUntilThreadSleeps(id_value_); }
  bool Returned() { return result_.wait_for(kBound) == std::future_status::ready; }
  Result Get() { return result_.get(); }

 private:
  std::promise<pid_t> id_;
  std::future<Result> result_;
  pid_t id_value_;
};

class DeviceWaits : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(driver_.Running());
    ASSERT_TRUE(client_.Open()) << client_.OpenError();
    ASSERT_TRUE(client_.Map());
  }
  // A 32-byte batch; count says how much of it the read reports.
  bool Inject(std::uint64_t count) {
    Bytes batch = Record(4, 9, Bytes(16, 1));
    return driver_.Control({{"cmd", "inject"}, {"hex", ToHex(batch)}, {"count", count}})["ok"] == true;
  }
  bool Hold(std::vector<DWORD> codes) {
    return driver_.Control({{"cmd", "set"}, {"held-ioctls", codes}})["ok"] == true;
  }
  bool AskDriverType() {
    std::uint32_t type = 0;
    DWORD bytes = 0;
    return DeviceIoControl(client_.Handle(), kDriverType, nullptr, 0, &type, sizeof type, &bytes, nullptr) &&
           bytes == 4;
  }

  Kestrixd driver_;
  DeviceClient client_{driver_.DevicePath()};
};

// The ways the program and the tests wait for one read.
struct ReadWait {
  const char* name;
  bool ownEvent;
  DWORD (*wait)(HANDLE device, OVERLAPPED& overlapped, HANDLE other);
};

DWORD WaitOnTheEvent(HANDLE, OVERLAPPED& overlapped, HANDLE) {
  return WaitForSingleObject(overlapped.hEvent, kWaiterMs);
}
DWORD WaitOnTheEventOrAnother(HANDLE, OVERLAPPED& overlapped, HANDLE other) {
  HANDLE events[] = {overlapped.hEvent, other};
  return WaitForMultipleObjects(2, events, FALSE, kWaiterMs);
}
DWORD WaitInGetOverlappedResult(HANDLE device, OVERLAPPED& overlapped, HANDLE) {
  DWORD bytes = 0;
  return GetOverlappedResult(device, &overlapped, &bytes, TRUE) ? WAIT_OBJECT_0 : WAIT_FAILED;
}

class ReadWaits : public DeviceWaits, public ::testing::WithParamInterface<ReadWait> {};

TEST_P(ReadWaits, ABatchCompletesTheReadOfAThreadAsleepInTheWait) {
  Handle other(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  for (int round = 0; round < 3; ++round) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = GetParam().ownEvent ? CreateEventW(nullptr, FALSE, FALSE, nullptr) : nullptr;
    std::uint64_t count = 0;
    ASSERT_FALSE(ReadFile(client_.Handle(), &count, sizeof count, nullptr, &overlapped));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    OnThread<DWORD> waiter(
        [&] { return GetParam().wait(client_.Handle(), overlapped, other.value); });
    ASSERT_TRUE(waiter.Asleep());
    ASSERT_TRUE(Inject(16 + round));
    ASSERT_TRUE(waiter.Returned()) << "the answer did not wake its waiter";
    EXPECT_EQ(waiter.Get(), WAIT_OBJECT_0);
    DWORD bytes = 0;
    EXPECT_TRUE(GetOverlappedResult(client_.Handle(), &overlapped, &bytes, FALSE));
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(count, static_cast<std::uint64_t>(16 + round));
    if (overlapped.hEvent) CloseHandle(overlapped.hEvent);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ReadWaits,
    ::testing::Values(ReadWait{"OnTheEvent", true, WaitOnTheEvent},
                      ReadWait{"OnTheEventAndAnother", true, WaitOnTheEventOrAnother},
                      ReadWait{"InGetOverlappedResult", true, WaitInGetOverlappedResult},
                      ReadWait{"InGetOverlappedResultOnTheDevice", false, WaitInGetOverlappedResult}),
    [](const auto& info) { return std::string(info.param.name); });

// Many threads, each waiting on its own request: whichever of them receives, every answer
// reaches its own waiter, none is lost and none goes to another.
TEST_F(DeviceWaits, ThreadsWaitingOnTheirOwnRequestsEachGetTheirOwnAnswer) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 200;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> askers;
  for (int t = 0; t < kThreads; ++t)
    askers.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        Asked asked(client_.Handle(), kDriverInformation, static_cast<std::uint32_t>(t * 100000 + i + 1));
        DWORD bytes = 0;
        bool waited = t % 2 ? WaitForSingleObject(asked.event, 30000) == WAIT_OBJECT_0
                            : GetOverlappedResult(client_.Handle(), &asked.overlapped, &bytes, TRUE) != FALSE;
        wrong[t] += !asked.issued || !waited || !asked.AnsweredWithItsKey(client_.Handle());
      }
    });
  for (auto& asker : askers) asker.join();
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

// A thread waits on a request the driver holds while another request is answered: the answer
// reaches that request's own waiter, or, where nobody waits for it, its OVERLAPPED; a cancel
// then ends the held request's wait.
struct Beside {
  const char* name;
  bool waited;  // the other request's thread waits on its event, else it only looks
};

class AnswerBesideAHeldRequest : public DeviceWaits, public ::testing::WithParamInterface<Beside> {};

TEST_P(AnswerBesideAHeldRequest, ReachesItsRequestAndACancelEndsTheHeldOne) {
  ASSERT_TRUE(Hold({kDriverType}));
  Asked held(client_.Handle(), kDriverType, 0);
  ASSERT_TRUE(held.issued);
  OnThread<DWORD> waiter([&] { return WaitForSingleObject(held.event, kWaiterMs); });
  ASSERT_TRUE(waiter.Asleep());

  Asked other(client_.Handle(), kDriverInformation, 77);
  ASSERT_TRUE(other.issued);
  if (GetParam().waited) {
    EXPECT_EQ(WaitForSingleObject(other.event, 30000), WAIT_OBJECT_0);
  } else {
    EXPECT_TRUE(testsupport::WaitUntil([&] { return other.Error(client_.Handle()) != ERROR_IO_INCOMPLETE; }));
  }
  EXPECT_TRUE(other.AnsweredWithItsKey(client_.Handle()));

  EXPECT_TRUE(CancelIoEx(client_.Handle(), &held.overlapped));
  ASSERT_TRUE(waiter.Returned()) << "the cancel did not end the wait";
  EXPECT_EQ(waiter.Get(), WAIT_OBJECT_0);
  EXPECT_EQ(held.Error(client_.Handle()), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  Hold({});
  EXPECT_TRUE(AskDriverType());
}

INSTANTIATE_TEST_SUITE_P(Requests, AnswerBesideAHeldRequest,
                         ::testing::Values(Beside{"Waited", true}, Beside{"OnlyLookedAt", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// An overlapped request that no thread ever waits on is answered all the same.
TEST_F(DeviceWaits, ARequestNobodyWaitsOnIsAnswered) {
  for (int round = 0; round < 3; ++round) {
    Asked asked(client_.Handle(), kDriverInformation, 500 + round);
    ASSERT_TRUE(asked.issued);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return asked.Error(client_.Handle()) != ERROR_IO_INCOMPLETE; }));
    EXPECT_TRUE(asked.AnsweredWithItsKey(client_.Handle()));
  }
}

// A caller that finds its request done without waiting may free the request that moment, as
// the thread completing it may still be at work: nothing of the request is touched once its
// status is out. (ThreadSanitizer sees a completion that reads it later.)
TEST_F(DeviceWaits, ACallerMayFreeItsRequestTheMomentItSeesItDone) {
  for (int round = 0; round < 20; ++round) {
    struct Request {
      OVERLAPPED overlapped{};  // no event: the completion signals the device
      std::uint32_t key;
      std::uint8_t answer[16] = {};
    };
    auto request = std::make_unique<Request>();
    request->key = 900 + round;
    ASSERT_FALSE(DeviceIoControl(client_.Handle(), kDriverInformation, &request->key, sizeof request->key,
                                 request->answer, sizeof request->answer, nullptr, &request->overlapped));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    DWORD bytes = 0;
    ASSERT_TRUE(testsupport::WaitUntil([&] {
      return GetOverlappedResult(client_.Handle(), &request->overlapped, &bytes, FALSE) ||
             GetLastError() != ERROR_IO_INCOMPLETE;
    }));
    EXPECT_EQ(std::memcmp(request->answer, &request->key, sizeof request->key), 0);
    request.reset();
  }
}

// The I/O thread's wait: the read's event or the stop event. The stop event ends it at once,
// whether it comes while the thread sleeps in the wait or as it goes in, and the read stays
// pending for the next wait.
TEST_F(DeviceWaits, TheStopEventEndsAWaitOnAPendingRead) {
  PendingRead read(client_.Handle());
  ASSERT_TRUE(read.issued);
  Handle stop(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  for (int round = 0; round < 40; ++round) {
    OnThread<DWORD> waiter([&] {
      HANDLE events[] = {read.done, stop.value};
      return WaitForMultipleObjects(2, events, FALSE, kWaiterMs);
    });
    if (round % 2 == 0) {
      ASSERT_TRUE(waiter.Asleep());
    }
    SetEvent(stop.value);
    ASSERT_TRUE(waiter.Returned()) << "the stop event did not end the wait in round " << round;
    EXPECT_EQ(waiter.Get(), WAIT_OBJECT_0 + 1);
  }
  DWORD bytes = 0;
  EXPECT_FALSE(GetOverlappedResult(client_.Handle(), &read.overlapped, &bytes, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
  ASSERT_TRUE(Inject(16));
  EXPECT_EQ(WaitForSingleObject(read.done, kLongWaitMs), WAIT_OBJECT_0);
  EXPECT_EQ(read.count, 16u);
}

// A wait for all needs the read and the other event: the batch alone does not end it, the
// other event then does, and a wait that times out leaves the read to the next one.
TEST_F(DeviceWaits, AWaitForAllNeedsTheReadAndTheOtherEvent) {
  PendingRead read(client_.Handle());
  ASSERT_TRUE(read.issued);
  Handle other(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE both[] = {read.done, other.value};
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 50), static_cast<DWORD>(WAIT_TIMEOUT));
  OnThread<DWORD> waiter([&] { return WaitForMultipleObjects(2, both, TRUE, kWaiterMs); });
  ASSERT_TRUE(waiter.Asleep());
  ASSERT_TRUE(Inject(24));
  DWORD bytes = 0;
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    return GetOverlappedResult(client_.Handle(), &read.overlapped, &bytes, FALSE) || GetLastError() != ERROR_IO_INCOMPLETE;
  }));
  EXPECT_EQ(bytes, 8u);
  ASSERT_TRUE(waiter.Asleep());
  SetEvent(other.value);
  ASSERT_TRUE(waiter.Returned()) << "the second event did not end the wait";
  EXPECT_EQ(waiter.Get(), WAIT_OBJECT_0);
  EXPECT_EQ(read.count, 24u);
}

// Closing the device brings a thread that receives for it out of the device, even one whose
// own wait the close does not end, and the close returns.
TEST_F(DeviceWaits, ClosingTheDeviceReturnsWhileAThreadWaitsOnIt) {
  PendingRead read(client_.Handle());
  ASSERT_TRUE(read.issued);
  // An event an answered request named: a thread waiting on it receives for the device.
  Asked asked(client_.Handle(), kDriverInformation, 5, TRUE);
  ASSERT_EQ(WaitForSingleObject(asked.event, kLongWaitMs), WAIT_OBJECT_0);
  ResetEvent(asked.event);
  OnThread<DWORD> waiter([&] { return WaitForSingleObject(asked.event, kWaiterMs); });
  ASSERT_TRUE(waiter.Asleep());
  OnThread<bool> closer([&] {
    client_.Close();
    return true;
  });
  ASSERT_TRUE(closer.Returned()) << "the close waits for the waiting thread";
  EXPECT_EQ(WaitForSingleObject(read.done, kLongWaitMs), WAIT_OBJECT_0);
  DWORD bytes = 0;
  EXPECT_FALSE(GetOverlappedResult(nullptr, &read.overlapped, &bytes, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  SetEvent(asked.event);
  ASSERT_TRUE(waiter.Returned());
  EXPECT_EQ(waiter.Get(), WAIT_OBJECT_0);
}

}  // namespace
}  // namespace kestrixd_test
