// Data through the client: TCP chunks merged, echoed and paced by flow control, UDP datagrams
// with their options, posting in chunks.
#include <signal.h>

#include <future>

#include "client_fixture.h"
#include "driver_record.h"
#include "test_support.h"

namespace nfapi_test {
namespace {

using Data = ClientTest;

std::string Bytes(std::size_t length, int seed) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + seed) % 251);
  return bytes;
}

// Concatenated payloads of the client's records of a code for one endpoint.
std::string Joined(const std::vector<Json>& records) {
  std::string joined;
  for (const Json& record : records) joined += HexString(record["hex"]);
  return joined;
}

std::vector<std::size_t> Lengths(const std::vector<Json>& records) {
  std::vector<std::size_t> lengths;
  for (const Json& record : records) lengths.push_back(record["hex"].get<std::string>().size() / 2);
  return lengths;
}

ULONGLONG Established(ClientTest& test, int port) {
  Json reply = test.Control({{"cmd", "tcp-established"},
                             {"pid", 12},
                             {"local", "10.0.0.2:" + std::to_string(port)},
                             {"remote", "198.18.0.1:443"}});
  EXPECT_TRUE(reply["ok"]) << reply.dump();
  test.Settle();  // applied and reported
  return reply["id"];
}

TEST_F(Data, RecordsOfOneBatchMergeIntoOneChunkAndAreEchoed) {
  Start();
  ULONGLONG id = Established(*this, 5000);
  std::string a = Bytes(100000, 1), b = Bytes(20000, 2), c = Bytes(11072, 3);
  std::string batch = RecordHex(2, id, a) + RecordHex(2, id, b) + RecordHex(2, id, c);
  ASSERT_TRUE(Control({{"cmd", "inject"}, {"hex", batch}})["ok"]);
  ASSERT_TRUE(handler.WaitForSlot("TcpReceive"));
  Settle();
  std::vector<Call> received = handler.Calls("TcpReceive");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].data, a + b + c);
  // Posted back in one chunk of the driver's chunk size, 131072 bytes.
  ASSERT_TRUE(WaitRecord(nfapi::kTcpReceive, id)["ok"]);
  EXPECT_EQ(Lengths(Records(nfapi::kTcpReceive, id)), (std::vector<std::size_t>{131072}));
  EXPECT_EQ(Joined(Records(nfapi::kTcpReceive, id)), a + b + c);
  // Once the driver can take more and nothing posted waits, the handler hears of it, once.
  Control({{"cmd", "tcp-can-receive"}, {"id", id}});
  Control({{"cmd", "tcp-can-receive"}, {"id", id}});
  Settle();
  EXPECT_EQ(handler.Calls("TcpCanReceive").size(), 1u);
}

TEST_F(Data, OutboundDataAtItsLimitSuspendsTheConnectionUntilTheHandlerTookIt) {
  Start();
  ULONGLONG id = Established(*this, 5001);
  std::string a = Bytes(131072, 4), b = Bytes(131072, 5);  // 262144: the outbound limit
  ASSERT_TRUE(Control({{"cmd", "inject"}, {"hex", RecordHex(3, id, a) + RecordHex(3, id, b)}})["ok"]);
  ASSERT_TRUE(handler.WaitForSlot("TcpSend", 2));
  ASSERT_TRUE(WaitRecord(nfapi::kTcpResume, id)["ok"]);
  Json log = Control({{"cmd", "records"}})["records"];
  std::vector<int> flow;
  for (const Json& record : log)
    if (record["id"] == id && (record["code"] == 6 || record["code"] == 7)) flow.push_back(record["code"]);
  EXPECT_EQ(flow, (std::vector<int>{6, 7}));
  EXPECT_TRUE(WaitUntil([&] { return Joined(Records(3, id)).size() == 262144; }));
  EXPECT_EQ(Joined(Records(nfapi::kTcpSend, id)), a + b);

  // Below the limit nothing is said to the driver.
  ASSERT_TRUE(Control({{"cmd", "tcp-data"}, {"id", id}, {"direction", "out"}, {"data", ToHex(Bytes(1000, 6))}})["ok"]);
  ASSERT_TRUE(handler.WaitForSlot("TcpSend", 3));
  Settle();
  EXPECT_EQ(Records(nfapi::kTcpSuspend, id).size(), 1u);
}

TEST_F(Data, TheApplicationsHoldKeepsAConnectionSuspended) {
  // Nothing is echoed: no outbound job's resume check runs meanwhile.
  handler.onTcpReceive = [](ULONGLONG, const char*, int) {};
  Start();
  ULONGLONG id = Established(*this, 5002);
  struct Step {
    int suspended;
    std::size_t suspends, resumes;
  } steps[] = {{1, 1, 0}, {1, 1, 0}, {0, 1, 1}, {0, 1, 1}, {1, 2, 1}};
  for (const Step& step : steps) {
    EXPECT_EQ(nfapi::TcpSetSuspended(id, step.suspended), nfapi::kSuccess);
    EXPECT_EQ(Records(nfapi::kTcpSuspend, id).size(), step.suspends);
    EXPECT_EQ(Records(nfapi::kTcpResume, id).size(), step.resumes);
  }
  // A job's resume check leaves an endpoint the application holds suspended.
  ASSERT_TRUE(Control({{"cmd", "tcp-data"}, {"id", id}, {"data", "0102"}})["ok"]);
  ASSERT_TRUE(handler.WaitForSlot("TcpReceive"));
  Settle();
  EXPECT_EQ(Records(nfapi::kTcpResume, id).size(), 1u);
  EXPECT_EQ(nfapi::TcpSetSuspended(999, 1), nfapi::kUnknownEndpoint);

  // A flow record the driver refuses leaves the state as it was, so the next change tries again.
  // The driver refuses it as it takes records, before the write returns: the write fails at once.
  Control({{"cmd", "set"}, {"refuse-write", true}});
  EXPECT_EQ(nfapi::TcpSetSuspended(id, 0), nfapi::kWriteFailed);
  Control({{"cmd", "set"}, {"refuse-write", false}});
  EXPECT_EQ(nfapi::TcpSetSuspended(id, 1), nfapi::kSuccess);
  EXPECT_EQ(nfapi::TcpSetSuspended(id, 0), nfapi::kSuccess);
  EXPECT_EQ(Records(nfapi::kTcpResume, id).size(), 3u);  // 1 taken before, 1 refused, 1 now
}

TEST_F(Data, PostsAreCutIntoChunksOfTheDriversChunkSize) {
  struct Case {
    int driverType;
    std::vector<std::size_t> chunks;
  } cases[] = {{2, {131072, 131072, 37856}}, {0, {}}};
  cases[1].chunks.assign(36, 8192);
  cases[1].chunks.push_back(5088);
  int port = 5100;
  for (const Case& c : cases) {
    ASSERT_TRUE(Control({{"cmd", "set"}, {"driver-type", c.driverType}})["ok"]);
    Start();
    EXPECT_EQ(nfapi::GetDriverType(), c.driverType == 2 ? 2 : 1);
    ULONGLONG id = Established(*this, port++);
    ASSERT_TRUE(handler.WaitFor([&](const std::vector<Call>& calls) {
      for (const Call& call : calls)
        if (call.slot == "TcpConnected" && call.id == id) return true;
      return false;
    }));
    std::string data = Bytes(300000, c.driverType);
    EXPECT_EQ(nfapi::TcpPostSend(id, data.data(), static_cast<int>(data.size())), nfapi::kSuccess);
    EXPECT_TRUE(WaitUntil([&] { return Joined(Records(3, id)).size() == data.size(); }));
    EXPECT_EQ(Lengths(Records(nfapi::kTcpSend, id)), c.chunks) << c.driverType;
    EXPECT_EQ(Joined(Records(nfapi::kTcpSend, id)), data);
    nfapi::Shutdown();
  }
}

TEST_F(Data, PostsCheckTheirArguments) {
  Start();
  ULONGLONG id = Established(*this, 5003);
  Settle();
  ULONGLONG udp = Control({{"cmd", "udp-send"}, {"pid", 12}, {"local", "10.0.0.2:6000"},
                           {"remote", "198.18.0.1:53"}, {"data", "00"}})["id"];
  ASSERT_TRUE(handler.WaitForSlot("UdpSend"));
  BYTE address[28] = {2, 0, 0, 53, 198, 18, 0, 1};
  std::string big(131073, 'u');
  struct Case {
    const char* name;
    nfapi::ResultCode result, expected;
  } cases[] = {
      {"tcp, unknown id", nfapi::TcpPostSend(id + 100, "x", 1), nfapi::kUnknownEndpoint},
      {"tcp, negative length", nfapi::TcpPostSend(id, "x", -1), nfapi::kFailure},
      {"tcp, no data", nfapi::TcpPostReceive(id, nullptr, 3), nfapi::kFailure},
      {"tcp, no data and an unknown id", nfapi::TcpPostReceive(id + 100, nullptr, 3), nfapi::kUnknownEndpoint},
      {"udp, unknown id", nfapi::UdpPostSend(udp + 100, address, "x", 1, nullptr), nfapi::kUnknownEndpoint},
      {"udp, no address", nfapi::UdpPostSend(udp, nullptr, "x", 1, nullptr), nfapi::kFailure},
      {"udp, no address and an unknown id", nfapi::UdpPostSend(udp + 100, nullptr, "x", 1, nullptr),
       nfapi::kUnknownEndpoint},
      {"udp, 131073 bytes", nfapi::UdpPostSend(udp, address, big.data(), 131073, nullptr), nfapi::kFailure},
      {"udp, 131072 bytes", nfapi::UdpPostSend(udp, address, big.data(), 131072, nullptr), nfapi::kSuccess},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
}

TEST_F(Data, DatagramsGoBothWaysWithTheirOptionsUnchanged) {
  Start();
  struct Case {
    const char* name;
    const char* command;
    int code;
    const char* remote;
    std::string expectedAddress;  // the 28 bytes as the client posts them
  } cases[] = {
      {"outbound IPv4", "udp-send", nfapi::kUdpSend, "198.18.0.1:5000",
       HexString("02001388c6120001") + std::string(20, '\0')},
      {"inbound IPv6", "udp-receive", nfapi::kUdpReceive, "[2001:db8::1]:5000",
       HexString("1700138800000000" "20010db8000000000000000000000001" "00000000")},
  };
  int port = 6100;
  for (const Case& c : cases) {
    std::string data = Bytes(1200, port);
    Json sent = Control({{"cmd", c.command}, {"pid", 12}, {"local", "10.0.0.2:" + std::to_string(port++)},
                         {"remote", c.remote}, {"data", ToHex(data)}, {"options", "a1b2c3"}, {"options-flags", 7}});
    ASSERT_TRUE(sent["ok"]) << sent.dump();
    ULONGLONG id = sent["id"];
    Json echoed = WaitRecord(c.code, id);
    ASSERT_TRUE(echoed["ok"]) << c.name;
    EXPECT_TRUE(echoed["valid"]) << c.name << echoed.dump();
    std::string options = HexString("07000000" "03000000" "a1b2c3");
    EXPECT_EQ(HexString(echoed["hex"]), c.expectedAddress + options + data) << c.name;
    // The handler posts the datagram back before its call is recorded.
    const char* slot = c.code == nfapi::kUdpSend ? "UdpSend" : "UdpReceive";
    ASSERT_TRUE(handler.WaitForSlot(slot)) << c.name;
    std::vector<Call> calls = handler.Calls(slot);
    EXPECT_EQ(calls.back().options, options) << c.name;
    EXPECT_EQ(calls.back().data, data) << c.name;
  }
}

// Posted inbound datagrams go to the driver one per record 12: the first at once, the second
// only after the driver has said it can take the next, never before; the driver finds room
// for each.
TEST_F(Data, PostedInboundDatagramsGoOnePerDriverRequest) {
  handler.onUdpReceive = [](ULONGLONG id, const unsigned char* remote, const char* data, int length,
                            nfapi::UdpOptions* options) {
    for (int i = 0; i < 3; ++i) nfapi::UdpPostReceive(id, remote, data, length, options);
  };
  Start();
  ULONGLONG id = Control({{"cmd", "udp-receive"}, {"pid", 12}, {"local", "10.0.0.2:7000"},
                          {"remote", "198.18.0.1:7"}, {"data", "abcd"}})["id"];
  ASSERT_TRUE(WaitRecord(nfapi::kUdpReceive, id)["ok"]);
  Settle();
  EXPECT_EQ(Records(nfapi::kUdpReceive, id).size(), 1u);
  for (std::size_t sent = 2; sent <= 3; ++sent) {
    std::size_t logged = Control({{"cmd", "records"}})["records"].size();
    Control({{"cmd", "udp-can-receive"}, {"id", id}});
    Json next = WaitRecord(nfapi::kUdpReceive, id, logged);
    ASSERT_TRUE(next["ok"]);
    Settle();
    EXPECT_EQ(Records(nfapi::kUdpReceive, id).size(), sent);
  }
  for (const Json& record : Records(nfapi::kUdpReceive, id)) EXPECT_TRUE(record["valid"]) << record.dump();
  // Nothing posted waits any more: the handler is told the driver can take the next.
  Control({{"cmd", "udp-can-receive"}, {"id", id}});
  ASSERT_TRUE(handler.WaitForSlot("UdpCanReceive"));
  EXPECT_EQ(Records(nfapi::kUdpReceive, id).size(), 3u);
}

TEST_F(Data, ClosingDeliversWhatWaitsFirstAndReportsEachEndpointOnce) {
  Start();
  ULONGLONG id = Established(*this, 5004);
  std::string block(16, '\x5c');
  std::string batch = RecordHex(2, id, "data") + RecordHex(1, id, block) + RecordHex(1, id, "");
  ASSERT_TRUE(Control({{"cmd", "inject"}, {"hex", batch}})["ok"]);
  ASSERT_TRUE(handler.WaitForSlot("TcpClosed"));
  Settle();
  std::vector<std::string> order;
  for (const Call& call : handler.Calls())
    if (call.id == id) order.push_back(call.slot);
  EXPECT_EQ(order, (std::vector<std::string>{"TcpConnected", "TcpReceive", "TcpClosed"}));
  // The outbound worker forgets it once the close has been seen through.
  EXPECT_TRUE(WaitUntil([&] { return nfapi::GetTcpConnectionCount() == 0; }));

  ULONGLONG udp = Control({{"cmd", "udp-send"}, {"pid", 12}, {"local", "10.0.0.2:7100"},
                           {"remote", "198.18.0.1:7"}, {"data", "00"}})["id"];
  ASSERT_TRUE(handler.WaitForSlot("UdpSend"));
  BYTE closeBlock[16];
  ASSERT_TRUE(Control({{"cmd", "inject"}, {"hex", RecordHex(9, udp, std::string(12, 'c')) + RecordHex(9, udp, "")}})["ok"]);
  ASSERT_TRUE(handler.WaitForSlot("UdpClosed"));
  Settle();
  EXPECT_EQ(handler.Calls("UdpClosed").size(), 1u);
  EXPECT_TRUE(WaitUntil([&] { return nfapi::GetUdpCloseInfo(udp, closeBlock) == nfapi::kUnknownEndpoint; }));
}

// A record whose payload would not fit the chunk it is copied into is skipped, and says so once.
TEST_F(Data, ARecordPastTheChunksRoomIsSkippedAndTraced) {
  Start();
  testsupport::CapturedStderr errors;
  std::string datagramHead(nfapi::kDatagramDataOffset, '\0');
  datagramHead[0] = 2;  // an IPv4 remote address, no options
  const DWORD room = nfapi::kMaxDataPayload;
  std::string batch = RecordHex(nfapi::kUdpReceive, 901, datagramHead + std::string(room + 1 - datagramHead.size(), 'a'))
                      + RecordHex(nfapi::kTcpSend, 902, std::string(room + 1, 'b'))
                      + RecordHex(nfapi::kUdpSend, 903, datagramHead + std::string(room - datagramHead.size(), 'c'));
  ASSERT_TRUE(Control({{"cmd", "inject"}, {"hex", batch}})["ok"]);
  Settle();

  std::string trace = errors.Text();
  auto count = [&trace](const std::string& text) {
    std::size_t found = 0;
    for (std::size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1)) ++found;
    return found;
  };
  EXPECT_EQ(count("skipped driver record: code 10, id 901, 131073 payload bytes: past the chunk's room"), 1u) << trace;
  EXPECT_EQ(count("skipped driver record: code 3, id 902, 131073 payload bytes: past the chunk's room"), 1u) << trace;
  EXPECT_EQ(count("skipped driver record"), 2u) << trace;
  // The bound itself stays: a datagram that fills the room exactly is delivered.
  std::vector<ULONGLONG> delivered;
  for (const Call& call : handler.Calls())
    if (call.slot == "UdpReceive" || call.slot == "UdpSend") delivered.push_back(call.id);
  EXPECT_EQ(delivered, std::vector<ULONGLONG>{903});
}

// A driver that stops answering, frozen (SIGSTOP) or gone (SIGKILL), cannot hold Shutdown up:
// the outbound worker's send of the posted data is cut short and every thread ends.
class DriverStopsAnswering : public ClientTest, public ::testing::WithParamInterface<int> {};

TEST_P(DriverStopsAnswering, ShutdownStillFinishes) {
  Start();
  ULONGLONG id = Established(*this, 5200);
  ASSERT_EQ(kill(driver.Pid(), GetParam()), 0);
  std::string data = Bytes(1000, 9);
  EXPECT_EQ(nfapi::TcpPostSend(id, data.data(), static_cast<int>(data.size())), nfapi::kSuccess);
  auto shutdown = std::async(std::launch::async, [] { nfapi::Shutdown(); });
  // Generous: the bound only keeps a broken build from hanging the suite.
  bool finished = shutdown.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  kill(driver.Pid(), SIGCONT);
  EXPECT_TRUE(finished);
  shutdown.wait();
}

INSTANTIATE_TEST_SUITE_P(Signals, DriverStopsAnswering, ::testing::Values(SIGSTOP, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGSTOP ? "Frozen" : "Killed");
                         });

}  // namespace
}  // namespace nfapi_test
