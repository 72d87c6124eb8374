// The device channel of the Win32 layer against a real kestrixd: open, mapping, I/O controls,
// reads completed by batches, writes taken and checked, cancellation and closing.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "device_client.h"
#include "kestrixd_fixture.h"

namespace kestrixd_test {
namespace {

using nlohmann::json;

Bytes Rule(std::uint32_t flags) {
  Bytes rule(83, 0);
  rule[0] = 6;  // TCP
  std::memcpy(rule.data() + 79, &flags, 4);
  return rule;
}

// kestrixd notices a closed device on its own time; its status is the only sign of it.
bool ClientGone(const Kestrixd& driver) {
  return testsupport::WaitUntil([&] { return driver.Control({{"cmd", "status"}})["client"] == false; },
                                std::chrono::seconds(30));
}

class DeviceChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(driver_.Running());
    ASSERT_TRUE(client_.Open()) << client_.OpenError();
    ASSERT_TRUE(client_.Map());
  }
  Kestrixd driver_;
  DeviceClient client_{driver_.DevicePath()};
};

TEST_F(DeviceChannel, MapsTheSharedBuffersWithTheDriversSizes) {
  json status = driver_.Control({{"cmd", "status"}});
  EXPECT_EQ(status["client"], true);
  const Buffers& buffers = client_.Mapped();
  ASSERT_NE(buffers.inbound, nullptr);
  ASSERT_NE(buffers.outbound, nullptr);
  EXPECT_EQ(buffers.inboundLength, status["inbound"].get<std::uint64_t>());
  EXPECT_EQ(buffers.outboundLength, status["outbound"].get<std::uint64_t>());
  buffers.outbound[buffers.outboundLength - 1] = 0x5a;  // the whole length is ours to write
}

TEST_F(DeviceChannel, DriverTypeIsAnsweredWithFourBytes) {
  std::uint32_t type = 0;
  DWORD bytes = 0;
  ASSERT_TRUE(DeviceIoControl(client_.Handle(), 0x22019C, nullptr, 0, &type, sizeof type, &bytes, nullptr));
  EXPECT_EQ(bytes, 4u);
  EXPECT_EQ(type, 2u);
  // An unknown control is refused, and the refusal is the driver's, through GetLastError.
  EXPECT_FALSE(DeviceIoControl(client_.Handle(), 0x229999, nullptr, 0, &type, sizeof type, &bytes, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
}

TEST_F(DeviceChannel, AWriteCompletesOnceTheDriverTookTheRecord) {
  DWORD written = 0;
  ASSERT_TRUE(client_.WriteRecord(Record(17, 0, Rule(0x12)), written));
  EXPECT_EQ(written, 8u);
  // Taken means kept: the buffer is the client's again and the driver has its own copy.
  std::memset(client_.Mapped().outbound, 0xee, 99);
  json records = driver_.Control({{"cmd", "records"}})["records"];
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["code"], 17);
  EXPECT_EQ(records[0]["valid"], true);
  EXPECT_EQ(driver_.Control({{"cmd", "rules"}})["rules"], json::array({ToHex(Rule(0x12))}));
}

TEST_F(DeviceChannel, AReadCompletesWithTheCountOfAnInjectedBatch) {
  Bytes batch = Record(26, 7, Bytes(5, 1));
  auto reader = std::async(std::launch::async, [&] {
    Bytes received;
    std::uint64_t count = 0;
    bool read = client_.ReadBatch(received, &count);
    return std::make_tuple(read, received, count);
  });
  // A count that ends inside a record is the driver's to report; the client must cope.
  ASSERT_EQ(driver_.Control({{"cmd", "inject"}, {"hex", ToHex(batch)}, {"count", 19}})["ok"], true);
  auto [read, received, count] = reader.get();
  ASSERT_TRUE(read);
  EXPECT_EQ(count, 19u);
  EXPECT_EQ(received, Bytes(batch.begin(), batch.begin() + 19));
  EXPECT_EQ(Bytes(client_.Mapped().inbound, client_.Mapped().inbound + batch.size()), batch);
}

TEST_F(DeviceChannel, RecordsQueuedBeforeAReadArriveAsOneBatch) {
  ASSERT_EQ(driver_.Control({{"cmd", "send"}, {"code", 4}, {"id", 9}})["ok"], true);
  ASSERT_EQ(driver_.Control({{"cmd", "send"}, {"code", 2}, {"id", 9}, {"hex", "abcd"}})["ok"], true);
  Bytes batch;
  ASSERT_TRUE(client_.ReadBatch(batch));
  Bytes expected = Record(4, 9, {});
  Bytes second = Record(2, 9, {0xab, 0xcd});
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(batch, expected);
}

TEST_F(DeviceChannel, TheInboundBufferStaysUntouchedUntilTheNextRead) {
  ASSERT_EQ(driver_.Control({{"cmd", "send"}, {"code", 4}, {"id", 1}})["ok"], true);
  Bytes first;
  ASSERT_TRUE(client_.ReadBatch(first));
  ASSERT_EQ(driver_.Control({{"cmd", "send"}, {"code", 5}, {"id", 2}})["ok"], true);
  // The control reply comes after the driver queued the record: had it written the buffer
  // without a read, the client would see it now.
  EXPECT_EQ(Bytes(client_.Mapped().inbound, client_.Mapped().inbound + first.size()), first);
  Bytes second;
  ASSERT_TRUE(client_.ReadBatch(second));
  EXPECT_EQ(second, Record(5, 2, {}));
}

TEST_F(DeviceChannel, CancelIoCancelsOnlyTheCallingThreadsRead) {
  std::unique_ptr<PendingRead> read;
  std::promise<void> issued, cancel;
  std::thread reader([&] {
    read = std::make_unique<PendingRead>(client_.Handle());
    issued.set_value();
    cancel.get_future().wait();
    EXPECT_TRUE(CancelIo(client_.Handle()));
  });
  issued.get_future().wait();
  ASSERT_TRUE(read->issued);
  EXPECT_TRUE(CancelIo(client_.Handle()));  // not this thread's read
  DWORD bytes = 0;
  EXPECT_FALSE(GetOverlappedResult(client_.Handle(), &read->overlapped, &bytes, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
  cancel.set_value();
  reader.join();
  ASSERT_EQ(WaitForSingleObject(read->done, kLongWaitMs), WAIT_OBJECT_0);
  EXPECT_FALSE(GetOverlappedResult(client_.Handle(), &read->overlapped, &bytes, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  // The driver dropped the cancelled read: the next batch goes to the next read.
  ASSERT_EQ(driver_.Control({{"cmd", "send"}, {"code", 12}, {"id", 3}})["ok"], true);
  Bytes batch;
  ASSERT_TRUE(client_.ReadBatch(batch));
  EXPECT_EQ(batch, Record(12, 3, {}));
}

TEST_F(DeviceChannel, ClosingTheDeviceEndsAPendingRead) {
  PendingRead read(client_.Handle());
  ASSERT_TRUE(read.issued);
  std::thread closer([&] { client_.Close(); });
  EXPECT_EQ(WaitForSingleObject(read.done, kLongWaitMs), WAIT_OBJECT_0);
  closer.join();
  DWORD bytes = 0;
  EXPECT_FALSE(GetOverlappedResult(nullptr, &read.overlapped, &bytes, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_TRUE(ClientGone(driver_));
}

TEST_F(DeviceChannel, TheDeviceHasOneClientAndReopensRightAfterAClose) {
  DeviceClient second(driver_.DevicePath());
  EXPECT_FALSE(second.Open());
  EXPECT_EQ(second.OpenError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  client_.Close();
  DeviceClient again(driver_.DevicePath());
  EXPECT_TRUE(again.Open()) << again.OpenError();
}

TEST_F(DeviceChannel, ADriverThatEndsFailsThePendingRead) {
  PendingRead read(client_.Handle());
  ASSERT_TRUE(read.issued);
  ASSERT_TRUE(driver_.Stop());
  ASSERT_EQ(WaitForSingleObject(read.done, kLongWaitMs), WAIT_OBJECT_0);
  DWORD bytes = 0;
  EXPECT_FALSE(GetOverlappedResult(client_.Handle(), &read.overlapped, &bytes, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
}

TEST(DeviceOpen, AMissingDeviceIsFileNotFound) {
  TempSystemRoot root;
  DeviceClient client("\\\\.\\CtrlSMkestrix");
  EXPECT_FALSE(client.Open());
  EXPECT_EQ(client.OpenError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Overlapped requests never wait for the driver: with kestrixd frozen, far more of them than the
// socket holds each return ERROR_IO_PENDING at once, and once it runs again every one is answered.
TEST_F(DeviceChannel, OverlappedRequestsReturnAtOnceWhileTheDriverIsFrozen) {
  ASSERT_EQ(kill(driver_.Pid(), SIGSTOP), 0);
  constexpr int kRequests = 3000;
  std::vector<OVERLAPPED> requests(kRequests);
  std::vector<std::uint32_t> types(kRequests, 0xffffffff);
  int pending = 0;
  for (int i = 0; i < kRequests; ++i) {
    requests[i].hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    BOOL done = DeviceIoControl(client_.Handle(), 0x22019C, nullptr, 0, &types[i], sizeof types[i], nullptr,
                                &requests[i]);
    pending += !done && GetLastError() == ERROR_IO_PENDING;
  }
  kill(driver_.Pid(), SIGCONT);
  EXPECT_EQ(pending, kRequests);
  int answered = 0;
  for (int i = 0; i < kRequests; ++i) {
    DWORD bytes = 0;
    answered += GetOverlappedResult(client_.Handle(), &requests[i], &bytes, TRUE) && bytes == 4 && types[i] == 2;
    CloseHandle(requests[i].hEvent);
  }
  EXPECT_EQ(answered, kRequests);
}

// Requests their callers wait for are received by the waiting threads themselves: with many
// asking at once, each still gets the answer to its own question (the driver-information
// control answers with the key it was asked).
TEST_F(DeviceChannel, ThreadsAskingAtOnceEachGetTheirOwnAnswer) {
  constexpr int kThreads = 8;
  constexpr int kQuestions = 300;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> askers;
  for (int t = 0; t < kThreads; ++t)
    askers.emplace_back([&, t] {
      for (int i = 0; i < kQuestions; ++i) {
        std::uint32_t key = static_cast<std::uint32_t>(t * 100000 + i + 1);
        std::uint8_t answer[16] = {};
        DWORD bytes = 0;
        bool ok = DeviceIoControl(client_.Handle(), 0x2201B8, &key, sizeof key, answer, sizeof answer, &bytes, nullptr);
        wrong[t] += !ok || bytes != 16 || std::memcmp(answer, &key, sizeof key) != 0;
      }
    });
  for (auto& asker : askers) asker.join();
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

// The result of a call made on a thread of its own, or none when the call has not returned
// within a generous bound: a test that fails rather than one that hangs.
template <class Call>
std::optional<std::pair<BOOL, DWORD>> Bounded(Call call) {
  auto result = std::make_shared<std::promise<std::pair<BOOL, DWORD>>>();
  auto future = result->get_future();
  std::thread([result, call] {
    BOOL ok = call();
    result->set_value({ok, GetLastError()});
  }).detach();
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return std::nullopt;
  return future.get();
}

BOOL AskDriverType(HANDLE device) {
  std::uint32_t type = 0;
  DWORD bytes = 0;
  return DeviceIoControl(device, 0x22019C, nullptr, 0, &type, sizeof type, &bytes, nullptr) && bytes == 4 && type == 2;
}

// A driver that stops answering, frozen or stopped inside its answer, cannot hold a caller that
// waits: the request fails as on a device that does not respond, and the device serves the
// next request once the driver answers again.
struct Silence {
  const char* name;
  bool freeze;  // SIGSTOP, else the control is held unanswered
};

class UnansweredRequest : public DeviceChannel, public ::testing::WithParamInterface<Silence> {};

TEST_P(UnansweredRequest, FailsWithATimeOutAndTheDeviceServesTheNext) {
  if (GetParam().freeze)
    ASSERT_EQ(kill(driver_.Pid(), SIGSTOP), 0);
  else
    ASSERT_EQ(driver_.Control({{"cmd", "set"}, {"held-ioctls", {0x22019C}}})["ok"], true);
  auto result = Bounded([device = client_.Handle()] { return AskDriverType(device); });
  if (GetParam().freeze)
    kill(driver_.Pid(), SIGCONT);
  else
    driver_.Control({{"cmd", "set"}, {"held-ioctls", json::array()}});
  ASSERT_TRUE(result.has_value()) << "the request still waits";
  EXPECT_FALSE(result->first);
  EXPECT_EQ(result->second, static_cast<DWORD>(ERROR_SEM_TIMEOUT));
  EXPECT_TRUE(AskDriverType(client_.Handle()));
}

INSTANTIATE_TEST_SUITE_P(Driver, UnansweredRequest,
                         ::testing::Values(Silence{"Frozen", true}, Silence{"StoppedInItsAnswer", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// CancelIoEx from another thread ends a request that a thread waits for, long before its bound.
TEST_F(DeviceChannel, CancelIoExEndsARequestAnotherThreadWaitsFor) {
  ASSERT_EQ(driver_.Control({{"cmd", "ioctls"}, {"clear", true}})["ok"], true);
  ASSERT_EQ(driver_.Control({{"cmd", "set"}, {"held-ioctls", {0x22019C}}})["ok"], true);
  std::promise<std::pair<BOOL, DWORD>> result;
  std::thread asker([&] {
    BOOL ok = AskDriverType(client_.Handle());
    result.set_value({ok, GetLastError()});
  });
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !driver_.Control({{"cmd", "ioctls"}})["ioctls"].empty(); },
                                     std::chrono::seconds(30)));
  EXPECT_TRUE(CancelIoEx(client_.Handle(), nullptr));
  asker.join();
  auto [ok, error] = result.get_future().get();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_FALSE(CancelIoEx(client_.Handle(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
}

// The driver takes a record before it answers, so an overlapped write completes before the
// call returns, with its event set and its OVERLAPPED filled in, as one the driver completed
// in its dispatch routine.
TEST_F(DeviceChannel, AnOverlappedWriteCompletesBeforeTheCallReturns) {
  Bytes record = Record(18, 0, {});
  std::memcpy(client_.Mapped().outbound, record.data(), record.size());
  std::uint64_t size = record.size();
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(client_.Handle(), &size, sizeof size, &written, &overlapped));
  EXPECT_EQ(written, 8u);
  EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD bytes = 0;
  EXPECT_TRUE(GetOverlappedResult(client_.Handle(), &overlapped, &bytes, FALSE));
  EXPECT_EQ(bytes, 8u);
  CloseHandle(overlapped.hEvent);
  EXPECT_EQ(driver_.Control({{"cmd", "records"}})["records"].size(), 1u);
}

// A write waits as long as a frozen driver takes, as its writer would for its event, and a
// cancel from another thread ends it.
TEST_F(DeviceChannel, AWriteToAFrozenDriverEndsWhenCancelled) {
  Bytes record = Record(18, 0, {});
  std::memcpy(client_.Mapped().outbound, record.data(), record.size());
  ASSERT_EQ(kill(driver_.Pid(), SIGSTOP), 0);
  auto returned = std::make_shared<std::atomic<bool>>(false);
  std::thread canceller([&] {
    // Until the write has returned: a cancel before it was issued finds nothing.
    while (!*returned) {
      CancelIoEx(client_.Handle(), nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  auto result = Bounded([device = client_.Handle(), returned] {
    std::uint64_t size = 16;
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    BOOL ok = WriteFile(device, &size, sizeof size, nullptr, &overlapped);
    DWORD error = GetLastError();
    CloseHandle(overlapped.hEvent);
    *returned = true;
    SetLastError(error);
    return ok;
  });
  *returned = true;
  canceller.join();
  kill(driver_.Pid(), SIGCONT);
  ASSERT_TRUE(result.has_value()) << "the write still waits";
  EXPECT_FALSE(result->first);
  EXPECT_EQ(result->second, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
}

// The device and its control socket lie far past what a socket address holds under a system
// root of 200 characters; opening, mapping, asking and the control socket work all the same.
TEST(LongSystemRoot, TheDeviceAndItsControlSocketWork) {
  Kestrixd driver({}, "kestrix", 200);
  ASSERT_TRUE(driver.Running());
  EXPECT_GE(driver.SystemRoot().size(), 200u);
  DeviceClient client(driver.DevicePath());
  ASSERT_TRUE(client.Open()) << client.OpenError();
  ASSERT_TRUE(client.Map());
  std::uint32_t type = 0;
  DWORD bytes = 0;
  ASSERT_TRUE(DeviceIoControl(client.Handle(), 0x22019C, nullptr, 0, &type, sizeof type, &bytes, nullptr));
  EXPECT_EQ(type, 2u);
  EXPECT_EQ(driver.Control({{"cmd", "status"}})["client"], true);
}

struct DriverTypeCase {
  const char* name;
  std::vector<std::string> options;
  bool answered;
  std::uint32_t type;
};

class DriverTypeSetting : public ::testing::TestWithParam<DriverTypeCase> {};

TEST_P(DriverTypeSetting, IsWhatTheDeviceAnswers) {
  Kestrixd driver(GetParam().options);
  ASSERT_TRUE(driver.Running());
  DeviceClient client(driver.DevicePath());
  ASSERT_TRUE(client.Open());
  std::uint32_t type = 0xffffffff;
  DWORD bytes = 0;
  EXPECT_EQ(DeviceIoControl(client.Handle(), 0x22019C, nullptr, 0, &type, sizeof type, &bytes, nullptr) != FALSE,
            GetParam().answered);
  if (GetParam().answered) {
    EXPECT_EQ(type, GetParam().type);
  }
}

INSTANTIATE_TEST_SUITE_P(Options, DriverTypeSetting,
                         ::testing::Values(DriverTypeCase{"Type0", {"--driver-type", "0"}, true, 0},
                                           DriverTypeCase{"Type1", {"--driver-type", "1"}, true, 1},
                                           DriverTypeCase{"Failing", {"--fail-type"}, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrixd_test
