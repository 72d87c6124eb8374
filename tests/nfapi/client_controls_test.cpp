// The operations the program keeps ready without calling them: IP packets, re-injection, TCP
// options, filtering switched off, UDP connect answers and the driver's small I/O controls.
#include <cstddef>
#include <mutex>

#include "client_fixture.h"
#include "driver_record.h"

namespace nfapi_test {
namespace {

using Controls = ClientTest;

// Keeps each IP callback as its direction, the IpPacketInfo in hex and the packet text; a mutex
// guards the list because the callbacks come from the client's I/O thread while the test reads it.
class IpRecorder final : public nfapi::IpEventHandler {
 public:
  void IpReceive(const char* packet, int length, nfapi::IpPacketInfo* info) override { Record("in", packet, length, info); }
  void IpSend(const char* packet, int length, nfapi::IpPacketInfo* info) override { Record("out", packet, length, info); }
  // Returns a copy taken under the lock, so the caller reads it without holding the mutex.
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  void Record(const char* way, const char* packet, int length, nfapi::IpPacketInfo* info) {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(std::string(way) + ":" + ToHex(info, sizeof *info) + ":" + std::string(packet, length));
  }
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

TEST_F(Controls, IpPacketsGoToTheIpHandlerOrStraightBack) {
  Start();
  std::string info(22, '\0'), kept(22, '\0');
  info[0] = 0x45;
  kept[18] = 1;  // not to be sent back
  // Four records: an inbound packet, an outbound one, an outbound one marked at byte 18, and an
  // inbound one of 21 bytes, one short of the 22-byte info block.
  ASSERT_TRUE(Control({{"cmd", "inject"},
                       {"hex", RecordHex(28, 0, info + "inbound") + RecordHex(29, 0, info + "outbound") +
                                   RecordHex(29, 0, kept + "kept") + RecordHex(28, 0, std::string(21, 'x'))}})["ok"]);
  ASSERT_TRUE(WaitRecord(nfapi::kIpSend, 0)["ok"]);
  Settle();
  // With no IP handler the client writes the packets straight back: only the first two return, the
  // marked one and the short one do not.
  EXPECT_EQ(Records(nfapi::kIpReceive).size(), 1u);
  EXPECT_EQ(HexString(Records(nfapi::kIpReceive)[0]["hex"]), info + "inbound");
  ASSERT_EQ(Records(nfapi::kIpSend).size(), 1u);
  EXPECT_EQ(HexString(Records(nfapi::kIpSend)[0]["hex"]), info + "outbound");

  IpRecorder recorder;
  nfapi::SetIpEventHandler(&recorder);
  ASSERT_TRUE(Control({{"cmd", "inject"}, {"hex", RecordHex(28, 0, info + "in") + RecordHex(29, 0, info + "out")}})["ok"]);
  Settle();  // the I/O thread applied that batch before the sentinel's
  // Cleared before recorder goes out of scope, so no later packet reaches a destroyed handler.
  nfapi::SetIpEventHandler(nullptr);
  EXPECT_EQ(recorder.Seen(), (std::vector<std::string>{"in:" + ToHex(info) + ":in", "out:" + ToHex(info) + ":out"}));
  // With the handler set, both packets go to it and none is written back, so the receive count
  // stays at one.
  EXPECT_EQ(Records(nfapi::kIpReceive).size(), 1u);
}

TEST_F(Controls, AReinjectRequestIsAnsweredWithAnEmptyRecord) {
  Start();
  Json connected = Control({{"cmd", "tcp-established"}, {"pid", 1}, {"local", "10.0.0.2:1"}, {"remote", "198.18.0.1:1"}});
  ULONGLONG id = connected["id"];
  // A record of code 25 on the connection asks for re-injection; the answer is expected as a valid
  // kTcpReinject record with no payload.
  ASSERT_TRUE(Control({{"cmd", "send"}, {"code", 25}, {"id", id}, {"hex", "0102"}})["ok"]);
  Json answer = WaitRecord(nfapi::kTcpReinject, id);
  ASSERT_TRUE(answer["ok"]);
  EXPECT_EQ(answer["hex"], "");
  EXPECT_TRUE(answer["valid"]);
}

// Once a connection is established the client asks the driver for its local address. The
// answer replaces the address the connection record brought when it holds a whole address of
// its family (16 bytes for IPv4, 28 for IPv6); a shorter one leaves the record's as it was.
TEST_F(Controls, TheDriversLocalAddressReplacesTheRecordsOnlyWhenItIsWhole) {
  Start();
  // Each hex string is 28 bytes, kSocketAddressSize: family 2 in two little-endian bytes, the port
  // in network order, the four address bytes, then zeros.
  const std::string record4 = "020013880a000002" + std::string(40, '0');  // 10.0.0.2:5000, as record 0 says
  const std::string bound4 = "02000fa0c0a80709" + std::string(40, '0');   // 192.168.7.9:4000, as the driver answers
  // [fd00::2]:5000 and [fd00::9]:4000: family, port, flow information, address, scope id.
  const std::string record6 = "17001388" "00000000" "fd000000000000000000000000000002" "00000000";
  const std::string bound6 = "17000fa0" "00000000" "fd000000000000000000000000000009" "00000000";
  struct Case {
    const char* what;
    // Bytes of the driver's answer: 16 come before the socket address, so 32 hold a whole IPv4
    // address and 44 a whole IPv6 one; 31 bytes, or 32 for IPv6, leave the record's address.
    int answerBytes;
    const char* local;
    const char* bound;
    std::string seen;
  } cases[] = {{"no answer bytes", 0, "10.0.0.2:5000", "192.168.7.9:4000", record4},
               {"the header alone", 16, "10.0.0.2:5000", "192.168.7.9:4000", record4},
               {"six bytes of an IPv4 address", 22, "10.0.0.2:5000", "192.168.7.9:4000", record4},
               {"fifteen bytes of an IPv4 address", 31, "10.0.0.2:5000", "192.168.7.9:4000", record4},
               {"a whole IPv4 address", 32, "10.0.0.2:5000", "192.168.7.9:4000", bound4},
               {"the whole answer for IPv4", 44, "10.0.0.2:5000", "192.168.7.9:4000", bound4},
               {"an IPv4 length of an IPv6 address", 32, "[fd00::2]:5000", "[fd00::9]:4000", record6},
               {"all but a byte of an IPv6 address", 43, "[fd00::2]:5000", "[fd00::9]:4000", record6},
               {"a whole IPv6 address", 44, "[fd00::2]:5000", "[fd00::9]:4000", bound6}};
  // Each case gets its own remote port, so every connection is a new one.
  int port = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sets how many bytes the test driver gives back to the local-address query.
    ASSERT_TRUE(Control({{"cmd", "set"}, {"local-address-bytes", c.answerBytes}})["ok"]);
    std::string remote = std::string(c.local[0] == '[' ? "[fd00::1]:" : "198.18.0.1:") + std::to_string(port++);
    ULONGLONG id = Control({{"cmd", "tcp-established"}, {"pid", 1}, {"local", c.local}, {"remote", remote},
                            {"bound", c.bound}})["id"];
    // The query follows establishment, so wait until this id's TcpConnected call is seen before
    // reading its address.
    ASSERT_TRUE(handler.WaitFor([&](const std::vector<Call>& calls) {
      for (const Call& call : calls)
        if (call.slot == "TcpConnected" && call.id == id) return true;
      return false;
    }));
    for (const Call& call : handler.Calls("TcpConnected")) {
      if (call.id != id) continue;
      // The address bytes sit at localAddress inside the TcpConnInfo copy the handler recorded.
      EXPECT_EQ(ToHex(call.data.data() + offsetof(nfapi::TcpConnInfo, localAddress), nfapi::kSocketAddressSize), c.seen);
    }
  }
}

TEST_F(Controls, ATcpOptionGoesAsItsRecord) {
  Start();
  ULONGLONG id = Control({{"cmd", "tcp-established"}, {"pid", 1}, {"local", "10.0.0.2:2"},
                          {"remote", "198.18.0.1:2"}})["id"];
  // Lets the established record be applied first, so the id is known when the option is set.
  Settle();
  const BYTE option[] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  EXPECT_EQ(nfapi::TcpSetOption(id, 0x11223344, option, sizeof option), nfapi::kSuccess);
  Json record = WaitRecord(nfapi::kTcpSetOption, id);
  // After the 16-byte lead come the option name 0x11223344 little-endian, the length 5, the five
  // option bytes and three zero bytes.
  EXPECT_EQ(record["hex"], "01040000" "00000000" "00020000" "00030000" "44332211" "05000000" "a1a2a3a4a5" "000000");
  EXPECT_TRUE(record["valid"]);
  // A length of 3 and a null option are refused while 5 bytes pass; an unknown id with valid
  // arguments gives kUnknownEndpoint instead.
  EXPECT_EQ(nfapi::TcpSetOption(id, 1, option, 3), nfapi::kFailure);
  EXPECT_EQ(nfapi::TcpSetOption(id, 1, nullptr, 4), nfapi::kFailure);
  EXPECT_EQ(nfapi::TcpSetOption(id + 50, 1, option, 4), nfapi::kUnknownEndpoint);
}

TEST_F(Controls, WithFilteringOffDataGoesStraightBackToTheDriver) {
  Start();
  struct Case {
    const char* name;
    DWORD flags;
    bool handlerSeesData;
  } cases[] = {{"filtered", nfapi::kFilter, false}, {"kept filtering", nfapi::kFilter | nfapi::kKeepFiltering, true}};
  int port = 30;
  for (const Case& c : cases) {
    ULONGLONG id = Control({{"cmd", "tcp-established"}, {"pid", 1}, {"local", "10.0.0.2:" + std::to_string(port++)},
                            {"remote", "198.18.0.1:3"}, {"flags", c.flags}})["id"];
    Settle();
    EXPECT_EQ(nfapi::TcpDisableFiltering(id), nfapi::kSuccess);
    Control({{"cmd", "tcp-data"}, {"id", id}, {"data", "beef"}});
    // In both cases the data comes back to the driver as a receive record of the same bytes.
    EXPECT_EQ(WaitRecord(nfapi::kTcpReceive, id)["hex"], "beef") << c.name;
    Settle();
    bool seen = false;
    for (const Call& call : handler.Calls("TcpReceive")) seen |= call.id == id;
    EXPECT_EQ(seen, c.handlerSeesData) << c.name;
  }
  EXPECT_EQ(nfapi::TcpDisableFiltering(999), nfapi::kUnknownEndpoint);

  ULONGLONG udp = Control({{"cmd", "udp-send"}, {"pid", 1}, {"local", "10.0.0.2:40"}, {"remote", "198.18.0.1:4"},
                           {"data", "01"}})["id"];
  ASSERT_TRUE(handler.WaitForSlot("UdpSend"));
  EXPECT_EQ(nfapi::UdpDisableFiltering(udp), nfapi::kSuccess);
  EXPECT_EQ(nfapi::UdpDisableFiltering(udp), nfapi::kSuccess);
  // Disabling twice succeeds both times but writes only one record to the driver.
  EXPECT_EQ(Records(nfapi::kUdpDisableFiltering, udp).size(), 1u);
  Control({{"cmd", "udp-send"}, {"id", udp}, {"remote", "198.18.0.1:4"}, {"data", "02"}});
  ASSERT_TRUE(WaitUntil([&] { return Records(nfapi::kUdpSend, udp).size() == 2; }));
  Settle();
  // The second datagram went back to the driver as a second record without another handler call.
  EXPECT_EQ(handler.Calls("UdpSend").size(), 1u);
}

TEST_F(Controls, UdpConnectRequestsAreAnsweredNowOrLater) {
  std::atomic<bool> defer{false};
  // Sets processId 99 in every answer; once defer is set it also marks the request
  // kDeferredAnswer, so the client does not answer from the callback.
  handler.onUdpConnectRequest = [&](ULONGLONG, nfapi::UdpConnRequest* request) {
    request->processId = 99;
    if (defer) request->filteringFlags |= nfapi::kDeferredAnswer;
  };
  Start();
  Json answer = Control({{"cmd", "udp-connect"}, {"pid", 5}, {"local", "10.0.0.2:50"}, {"remote", "198.18.0.1:5"},
                         {"flags", 2}});
  ASSERT_TRUE(answer["ok"]) << answer.dump();
  // Answered at once, the reply carries the handler's process id, not the 5 sent.
  EXPECT_EQ(answer["pid"], 99);
  EXPECT_EQ(answer["remote"], "198.18.0.1:5");

  defer = true;
  Json none = Control({{"cmd", "udp-connect"}, {"pid", 5}, {"local", "10.0.0.2:51"}, {"remote", "198.18.0.1:6"},
                       {"flags", 2}, {"timeout", 300}});
  // Deferred, no answer comes within the 300 timeout.
  EXPECT_FALSE(none["ok"]);
  ASSERT_TRUE(handler.WaitForSlot("UdpConnectRequest", 2));
  Call asked = handler.Calls("UdpConnectRequest").back();
  nfapi::UdpConnRequest request;
  std::memcpy(&request, asked.data.data(), sizeof request);
  // The later answer posts the request's own bytes unchanged, as the record's hex shows; a null
  // request is refused.
  EXPECT_EQ(nfapi::UdpAnswerConnectRequest(asked.id, &request), nfapi::kSuccess);
  EXPECT_EQ(Records(nfapi::kUdpConnectRequest, asked.id).back()["hex"], ToHex(&request, sizeof request));
  EXPECT_EQ(nfapi::UdpAnswerConnectRequest(asked.id, nullptr), nfapi::kFailure);
}

TEST_F(Controls, TheDriversSmallControlsPassTheirBytesOn) {
  Start();
  const BYTE block[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  DWORD word = 0;
  BYTE info[16] = {};
  // DeviceControlA4 must also fill word with a nonzero value from the driver.
  EXPECT_EQ(nfapi::DeviceControlA4(block, &word), nfapi::kSuccess);
  EXPECT_NE(word, 0u);
  EXPECT_EQ(nfapi::DeviceControlA8(0x0A0B0C0D), nfapi::kSuccess);
  EXPECT_EQ(nfapi::DeviceControlAC(1, 2, 3), nfapi::kSuccess);
  EXPECT_EQ(nfapi::DeviceControlB0(4, 5, 6), nfapi::kSuccess);
  EXPECT_EQ(nfapi::DeviceControlB4(7, block), nfapi::kSuccess);
  EXPECT_EQ(nfapi::DeviceControlB4(0, block), nfapi::kFailure);
  EXPECT_EQ(nfapi::QueryDriverInfo(0x55, info), nfapi::kSuccess);
  EXPECT_EQ(info[0], 0x55);
  EXPECT_EQ(nfapi::QueryDriverInfo(0, info), nfapi::kFailure);
  struct Expected {
    DWORD code;
    std::string hex;
  } expected[] = {
      {0x2201A4, ToHex(block, 16)},
      {0x2201A8, "0d0c0b0a"},
      {0x2201AC, "010000000200000003000000"},
      {0x2201B0, "040000000500000006000000"},
      {0x2201B4, "07000000" + ToHex(block, 16)},
      {0x2201B8, "55000000"},
  };
  // Each control produced exactly one ioctl of its code with its arguments as little-endian 32-bit
  // words (0x0A0B0C0D as 0d0c0b0a), so the refused calls with 0 sent nothing.
  for (const Expected& e : expected) {
    std::vector<Json> sent = Ioctls(e.code);
    ASSERT_EQ(sent.size(), 1u) << std::hex << e.code;
    EXPECT_EQ(sent[0]["hex"], e.hex) << std::hex << e.code;
    EXPECT_TRUE(sent[0]["valid"]) << std::hex << e.code;
  }
  // Called only to see that it returns; nothing about its effect is checked.
  nfapi::EnableDebugPrivilege();
}

}  // namespace
}  // namespace nfapi_test
