// The client against a real kestrixd: a recording handler and a fixture that starts the
// driver stand-in for each test and shuts the client down after it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kestrixd_fixture.h"
#include "nfapi/nfapi.h"
#include "test_support.h"

namespace nfapi_test {

using Json = nlohmann::json;

using testsupport::HexString;
using testsupport::ToHex;
using testsupport::WaitUntil;

// One handler call as the handler saw it.
struct Call {
  Call(std::string slot, ULONGLONG id, std::string data = {}, std::string address = {}, std::string options = {})
      : slot(std::move(slot)), id(id), data(std::move(data)), address(std::move(address)), options(std::move(options)) {}
  std::string slot;
  ULONGLONG id;
  std::string data;     // data slots: the bytes; record slots: the record's bytes
  std::string address;  // UDP data slots: the 28-byte remote address
  std::string options;  // UDP data slots: the options, head included
};

// Records every call; by default hands data back unchanged in its own direction.
class RecordingHandler : public nfapi::NF_EventHandler {
 public:
  std::function<void(ULONGLONG, nfapi::TcpConnInfo*)> onConnectRequest;
  std::function<void(ULONGLONG, nfapi::UdpConnRequest*)> onUdpConnectRequest;
  std::function<void(ULONGLONG, const char*, int)> onTcpReceive;
  std::function<void(ULONGLONG, const char*, int)> onTcpSend;
  std::function<void(ULONGLONG, const unsigned char*, const char*, int, nfapi::UdpOptions*)> onUdpReceive;
  std::function<void(ULONGLONG, const unsigned char*, const char*, int, nfapi::UdpOptions*)> onUdpSend;
  std::function<void()> onThreadStart;

  std::vector<Call> Calls();
  std::vector<Call> Calls(const std::string& slot);
  // Waits (generously) until pred holds for the calls so far.
  bool WaitFor(const std::function<bool(const std::vector<Call>&)>& pred, int timeoutMs = 20000);
  bool WaitForSlot(const std::string& slot, std::size_t count = 1, int timeoutMs = 20000);

  std::atomic<int> active{0};  // calls running now
  std::atomic<int> started{0};
  std::atomic<int> ended{0};

  void ThreadStart() override;
  void ThreadEnd() override;
  void TcpConnectRequest(ULONGLONG id, nfapi::TcpConnInfo* info) override;
  void TcpConnected(ULONGLONG id, nfapi::TcpConnInfo* info) override;
  void TcpClosed(ULONGLONG id, nfapi::TcpConnInfo* info) override;
  void TcpReceive(ULONGLONG id, const char* data, int length) override;
  void TcpSend(ULONGLONG id, const char* data, int length) override;
  void TcpCanReceive(ULONGLONG id) override;
  void TcpCanSend(ULONGLONG id) override;
  void UdpCreated(ULONGLONG id, nfapi::UdpConnInfo* info) override;
  void UdpConnectRequest(ULONGLONG id, nfapi::UdpConnRequest* request) override;
  void UdpClosed(ULONGLONG id, nfapi::UdpConnInfo* info) override;
  void UdpReceive(ULONGLONG id, const unsigned char* remote, const char* data, int length,
                  nfapi::UdpOptions* options) override;
  void UdpSend(ULONGLONG id, const unsigned char* remote, const char* data, int length,
               nfapi::UdpOptions* options) override;
  void UdpCanReceive(ULONGLONG id) override;
  void UdpCanSend(ULONGLONG id) override;

 private:
  class Scope;
  void Record(Call call);
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
};

class ClientTest : public ::testing::Test {
 public:
  explicit ClientTest(std::vector<std::string> options = {}) : driver(std::move(options)) {}
  void SetUp() override { ASSERT_TRUE(driver.Running()); }
  void TearDown() override { nfapi::Shutdown(); }

  void Start() { ASSERT_EQ(nfapi::Initialize("kestrix", &handler), nfapi::kSuccess); }
  Json Control(const Json& request) { return driver.Control(request); }
  // Every record the client wrote with this code (and id, when given), in order.
  std::vector<Json> Records(int code, ULONGLONG id = 0);
  // Waits for the next record of the code and id, from the given log index on.
  Json WaitRecord(int code, ULONGLONG id, std::size_t from = 0);
  std::vector<Json> Ioctls(DWORD code);
  // Returns once the inbound worker has finished every job queued before: it waits for the
  // handler call of an endpoint reported after them.
  void Settle();

  kestrixd_test::Kestrixd driver;
  RecordingHandler handler;
};

// A raw record for "inject": header and payload.
std::string RecordHex(int code, ULONGLONG id, const std::string& payload);
std::string RecordHex(int code, ULONGLONG id, const std::string& payload, DWORD declaredLength);

}  // namespace nfapi_test
