// kestrixd's control interface and its check of the client's records, driven through the
// Win32 layer's device calls as the client makes them.
#include <unistd.h>

#include <climits>
#include <future>

#include <gtest/gtest.h>

#include "device_client.h"
#include "kestrixd_fixture.h"
#include "win32/windows_paths.h"

namespace kestrixd_test {
namespace {

using nlohmann::json;

// An 83-byte rule for TCP to a remote port (0: any), giving flags.
Bytes TcpRule(std::uint16_t remotePort, std::uint32_t flags) {
  // Offsets follow the bytes the tests set: offset 0 takes 6 as a 32-bit value, offset 8 takes 2,
  // the port goes at 11, and the flags fill the last four bytes, 79 to 82. Every other byte stays
  // zero.
  Bytes rule(83, 0);
  Put<std::int32_t>(rule, 0, 6);
  rule[8] = 2;
  // The port's two bytes are swapped before Put, so 443 (0x01BB) is stored as 0xBB01; port 0 stays
  // 0, which is the any-port rule.
  Put<std::uint16_t>(rule, 11, static_cast<std::uint16_t>(remotePort << 8 | remotePort >> 8));
  Put<std::uint32_t>(rule, 79, flags);
  return rule;
}

// Builds a 36-byte header, then optionsPresent option bytes, then dataLength data bytes, with 2 at
// offset 0 and the claimed options length at 32. The claim need not match what is present:
// Datagram(10, 4, 4) is 50 bytes and valid, while Datagram(0, 8, 4) claims 8 option bytes where
// only 4 follow, and the driver marks it invalid.
Bytes Datagram(size_t dataLength, std::uint32_t optionsLength = 0, size_t optionsPresent = 0) {
  Bytes payload(36 + optionsPresent + dataLength, 0);
  Put<std::uint16_t>(payload, 0, 2);
  Put<std::uint32_t>(payload, 32, optionsLength);
  return payload;
}

// Builds a 27-byte header followed by optionLength bytes, with first at 0, 512 and 768 at 8 and
// 12, and the length at 20, so TcpOption(1025, 4) is 31 bytes. The cases show the driver accepts
// first = 1025 and rejects 1024.
Bytes TcpOption(std::uint32_t first, std::uint32_t optionLength) {
  Bytes payload(27 + optionLength, 0);
  Put<std::uint32_t>(payload, 0, first);
  Put<std::uint32_t>(payload, 8, 512);
  Put<std::uint32_t>(payload, 12, 768);
  Put<std::uint32_t>(payload, 20, optionLength);
  return payload;
}

// Each test gets its own kestrixd and a client that has opened and mapped its device; SetUp stops
// the test at the first of these steps that fails.
class Control : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(driver_.Running());
    ASSERT_TRUE(client_.Open());
    ASSERT_TRUE(client_.Map());
  }
  json Ask(const json& request) { return driver_.Control(request); }
  // written starts at 99 so that a write which never sets the count cannot pass for the expected 8
  // or 0.
  void Write(const Bytes& record, DWORD expected = 8) {
    DWORD written = 99;
    ASSERT_TRUE(client_.WriteRecord(record, written));
    EXPECT_EQ(written, expected);
  }
  // A request that waits for the client, answered by this thread meanwhile.
  template <class Answer>
  json AskWhileAnswering(const json& request, Answer answer) {
    // Ask blocks until the driver has its answer, and the driver waits on the client. So the
    // request runs on another thread while this one reads the client's batch, and reply.get()
    // waits for it before request and answer go out of scope.
    auto reply = std::async(std::launch::async, [&] { return Ask(request); });
    Bytes batch;
    EXPECT_TRUE(client_.ReadBatch(batch));
    // 16 bytes is one record header, read by these tests as code at 0, id at 4 and payload length
    // at 12; a shorter batch holds no question to hand to answer.
    if (batch.size() >= 16) answer(batch);
    return reply.get();
  }

  Kestrixd driver_;
  // Declared after driver_, so it is built from the device path of a driver that has already been
  // constructed.
  DeviceClient client_{driver_.DevicePath()};
};

// One record to write and whether the driver should log it as valid; id picks the kind of id that
// goes into the record header.
struct RecordCase {
  const char* name;
  std::int32_t code;
  enum { Zero, Tcp, Udp, Pid, Unknown } id;
  Bytes payload;
  bool valid;
};

TEST_F(Control, EveryClientRecordIsCheckedForItsSizeAndEndpoint) {
  json tcp = Ask({{"cmd", "tcp-established"}, {"pid", 42}, {"local", "10.0.0.2:5000"}, {"remote", "1.2.3.4:80"}});
  json udp = Ask({{"cmd", "udp-send"}, {"pid", 42}, {"local", "10.0.0.2:6000"}, {"remote", "1.2.3.4:53"}});
  ASSERT_EQ(tcp["ok"], true);
  ASSERT_EQ(udp["ok"], true);
  // The cases test each size limit to the byte. A rule is 83 bytes and 82 fails, a connect answer
  // is 67 and 66 fails, a datagram header is 36 and 35 fails, and TCP data of 131073 bytes, one
  // past 128 KiB, fails.
  const RecordCase cases[] = {
      {"RuleAtTail", 17, RecordCase::Zero, TcpRule(0, 2), true},
      {"RuleOneByteShort", 17, RecordCase::Zero, Bytes(82), false},
      {"RuleWithAnEndpoint", 16, RecordCase::Tcp, TcpRule(0, 2), false},
      {"DeleteRules", 18, RecordCase::Zero, {}, true},
      {"DeleteRulesWithPayload", 18, RecordCase::Zero, {1}, false},
      {"ConnectAnswer", 19, RecordCase::Tcp, Bytes(67), true},
      {"ConnectAnswerForAUdpEndpoint", 19, RecordCase::Udp, Bytes(67), false},
      {"ConnectAnswerShort", 19, RecordCase::Tcp, Bytes(66), false},
      {"UdpAnswerForAnyId", 20, RecordCase::Unknown, Bytes(66), true},
      {"ProxyQuestion", 24, RecordCase::Pid, {}, true},
      {"ProxyQuestionWithoutProcess", 24, RecordCase::Zero, {}, false},
      {"TcpData", 2, RecordCase::Tcp, Bytes(100), true},
      {"TcpEndOfStream", 3, RecordCase::Tcp, {}, true},
      {"TcpDataForNoConnection", 2, RecordCase::Unknown, Bytes(1), false},
      {"TcpDataTooLong", 3, RecordCase::Tcp, Bytes(131073), false},
      {"Suspend", 6, RecordCase::Tcp, {}, true},
      {"UdpSuspendOnATcpId", 14, RecordCase::Tcp, {}, false},
      {"Reinject", 25, RecordCase::Tcp, {}, true},
      {"StopUdpFiltering", 22, RecordCase::Udp, {}, true},
      {"Datagram", 11, RecordCase::Udp, Datagram(10), true},
      {"DatagramWithOptions", 10, RecordCase::Udp, Datagram(10, 4, 4), true},
      {"DatagramShorterThanItsHeader", 11, RecordCase::Udp, Bytes(35), false},
      {"DatagramOptionsPastTheEnd", 11, RecordCase::Udp, Datagram(0, 8, 4), false},
      {"TcpOption", 23, RecordCase::Tcp, TcpOption(1025, 4), true},
      {"TcpOptionBadConstant", 23, RecordCase::Tcp, TcpOption(1024, 4), false},
      {"IpPacket", 28, RecordCase::Zero, Bytes(22 + 20), true},
      {"IpPacketShort", 29, RecordCase::Zero, Bytes(21), false},
      {"UnknownCode", 26, RecordCase::Zero, {}, false},
  };
  // Every write is asserted to succeed, the invalid ones too: the driver takes each record and
  // only marks it in its log, which is read back below in the same order.
  for (auto& c : cases) {
    // Zero gives id 0, Tcp and Udp give the ids of the endpoints made above, Pid gives the process
    // id 4242, and Unknown gives 777, which names no endpoint.
    std::uint64_t id = c.id == RecordCase::Tcp       ? tcp["id"].get<std::uint64_t>()
                       : c.id == RecordCase::Udp     ? udp["id"].get<std::uint64_t>()
                       : c.id == RecordCase::Pid     ? 4242
                       : c.id == RecordCase::Unknown ? 777
                                                     : 0;
    SCOPED_TRACE(c.name);
    DWORD written;
    ASSERT_TRUE(client_.WriteRecord(Record(c.code, id, c.payload), written));
  }
  // clear empties the log as it is read, so the second records request must come back empty.
  json records = Ask({{"cmd", "records"}, {"clear", true}})["records"];
  ASSERT_EQ(records.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(records[i]["valid"], cases[i].valid) << cases[i].name << ": " << records[i].value("error", "");
    EXPECT_EQ(records[i]["code"], cases[i].code);
  }
  EXPECT_TRUE(Ask({{"cmd", "records"}})["records"].empty());
}

TEST_F(Control, AWriteWhoseCountDisagreesWithTheRecordFails) {
  DWORD written;
  // The third argument gives a write count of 20 for a header-only record of 16 bytes. The write
  // fails, yet the driver still logs it as one invalid record.
  EXPECT_FALSE(client_.WriteRecord(Record(18, 0, {}), written, 20));
  json records = Ask({{"cmd", "records"}})["records"];
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["valid"], false);
}

TEST_F(Control, TcpConnectAsksTheClientWithTheFirstMatchingRulesFlags) {
  Write(Record(17, 0, TcpRule(443, 0x12)));
  Write(Record(17, 0, TcpRule(0, 0x10)));
  for (auto [remote, flags] : {std::pair{"1.2.3.4:443", 0x12u}, std::pair{"[2001:db8::1]:80", 0x10u}}) {
    SCOPED_TRACE(remote);
    std::uint64_t asked = 0;
    json reply = AskWhileAnswering(
        {{"cmd", "tcp-connect"}, {"pid", 1234}, {"local", "10.0.0.2:40000"}, {"remote", remote}},
        [&](Bytes& batch) {
          // The question is a code 19 record with a 67-byte payload, holding the flags at payload
          // offset 0 and the asking pid at 4; the answer is a copy of that payload with edits.
          ASSERT_EQ(Get<std::int32_t>(batch, 0), 19);
          ASSERT_EQ(Get<std::uint32_t>(batch, 12), 67u);
          asked = Get<std::uint64_t>(batch, 4);
          EXPECT_EQ(Get<std::uint32_t>(batch, 16), flags);
          EXPECT_EQ(Get<std::uint32_t>(batch, 20), 1234u);
          Bytes info(batch.begin() + 16, batch.begin() + 16 + 67);
          // The answer sends the connection to the local proxy, for another process.
          Bytes proxy(28, 0);
          // A 28-byte address that fills the last 28 of the 67 bytes, from offset 39. Its port is
          // stored byte-swapped, and bytes 4 and 7 are set to 127 and 1 with the two between left
          // zero.
          Put<std::uint16_t>(proxy, 0, 2);
          Put<std::uint16_t>(proxy, 2, 0xb822);  // 8888
          proxy[4] = 127, proxy[7] = 1;
          std::copy(proxy.begin(), proxy.end(), info.begin() + 39);
          // Offset 4, where the question held pid 1234, now holds 99, and the reply reports 99 as
          // its pid.
          Put<std::uint32_t>(info, 4, 99);
          DWORD written;
          EXPECT_TRUE(client_.WriteRecord(Record(19, asked, info), written));
        });
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["id"], asked);
    EXPECT_EQ(reply["remote"], "127.0.0.1:8888");
    EXPECT_EQ(reply["pid"], 99);
    EXPECT_EQ(reply["flags"], flags);
    // The answer comes back as hex, two digits per byte, so 67 bytes make 134 characters.
    EXPECT_EQ(reply["answer"].get<std::string>().size(), 134u);
  }
}

TEST_F(Control, TcpConnectWithoutAnAnswerFailsAfterItsTimeout) {
  // The client never reads its batch here, so only the 50 ms timeout ends the request.
  json reply = Ask({{"cmd", "tcp-connect"}, {"pid", 1}, {"local", "10.0.0.2:1"}, {"remote", "1.2.3.4:2"},
                    {"timeout", 50}});
  EXPECT_EQ(reply["ok"], false);
  EXPECT_FALSE(reply["error"].get<std::string>().empty());
}

TEST_F(Control, TheRuleListFollowsRecordsAndListControls) {
  // Code 17 appends and code 16 puts its rule at the head, so the list reads 3, 1, 2.
  Write(Record(17, 0, TcpRule(1, 1)));
  Write(Record(17, 0, TcpRule(2, 2)));
  Write(Record(16, 0, TcpRule(3, 3)));
  EXPECT_EQ(Ask({{"cmd", "rules"}})["rules"],
            json::array({ToHex(TcpRule(3, 3)), ToHex(TcpRule(1, 1)), ToHex(TcpRule(2, 2))}));
  DWORD bytes;
  Bytes rule = TcpRule(4, 4), extended(603, 0);
  // Byte 83 lies past a plain rule's length, so the hex comparison shows that all 603 bytes are
  // kept.
  extended[83] = 'a';
  // These device controls stage a list: after 0x2201BC, the rules given by 0x2201C0 and 0x2201DC
  // replace the current list only on 0x2201C4.
  ASSERT_TRUE(DeviceIoControl(client_.Handle(), 0x2201BC, nullptr, 0, nullptr, 0, &bytes, nullptr));
  ASSERT_TRUE(DeviceIoControl(client_.Handle(), 0x2201C0, rule.data(), 83, nullptr, 0, &bytes, nullptr));
  ASSERT_TRUE(DeviceIoControl(client_.Handle(), 0x2201DC, extended.data(), 603, nullptr, 0, &bytes, nullptr));
  EXPECT_EQ(Ask({{"cmd", "rules"}})["rules"].size(), 3u);  // staged until committed
  ASSERT_TRUE(DeviceIoControl(client_.Handle(), 0x2201C4, nullptr, 0, nullptr, 0, &bytes, nullptr));
  EXPECT_EQ(Ask({{"cmd", "rules"}})["rules"], json::array({ToHex(rule), ToHex(extended)}));
  // 0x2201C0 needs all 83 bytes; 82 fails with ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(DeviceIoControl(client_.Handle(), 0x2201C0, rule.data(), 82, nullptr, 0, &bytes, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A code 18 record empties the list.
  Write(Record(18, 0, {}));
  EXPECT_TRUE(Ask({{"cmd", "rules"}})["rules"].empty());
}

TEST_F(Control, UdpSendReportsANewLocalAddressOnce) {
  json first = Ask({{"cmd", "udp-send"}, {"pid", 7}, {"local", "10.0.0.2:6000"}, {"remote", "8.8.8.8:53"},
                    {"data", "0102"}});
  json second = Ask({{"cmd", "udp-send"}, {"pid", 7}, {"local", "10.0.0.2:6000"}, {"remote", "8.8.8.8:53"},
                     {"data", "03"}});
  ASSERT_EQ(first["ok"], true);
  // Both sends use one local address, so they share an endpoint id.
  EXPECT_EQ(first["id"], second["id"]);
  Bytes batch;
  ASSERT_TRUE(client_.ReadBatch(batch));
  std::uint64_t id = first["id"];
  // The batch holds three records: one code 8 with 34 payload bytes for the new address, then one
  // code 11 per datagram, 36 header bytes plus 2 data bytes, then 36 plus 1.
  ASSERT_EQ(batch.size(), (16u + 34) + (16 + 38) + (16 + 37));
  // The second record starts at 16 + 34 = 50 and its payload at 66. Its first data byte is 36
  // bytes further on, and the third record starts 54 bytes after the second.
  EXPECT_EQ(Get<std::int32_t>(batch, 0), 8);
  EXPECT_EQ(Get<std::uint64_t>(batch, 4), id);
  EXPECT_EQ(Get<std::uint32_t>(batch, 16), 7u);
  EXPECT_EQ(Get<std::int32_t>(batch, 50), 11);
  EXPECT_EQ(Get<std::uint16_t>(batch, 66), 2);  // the remote address leads the datagram
  EXPECT_EQ(batch[50 + 16 + 36], 1);
  EXPECT_EQ(Get<std::int32_t>(batch, 50 + 54), 11);
}

// The records that say the driver can take more datagrams pass the datagrams queued before
// them, in their own order, and no record of another kind.
TEST_F(Control, FlowRecordsPassTheDatagramsQueuedBeforeThem) {
  json sent;
  // Three datagrams on one new endpoint queue a code 8 record and then three code 11 records.
  for (int i = 0; i < 3; ++i)
    sent = Ask({{"cmd", "udp-send"}, {"pid", 7}, {"local", "10.0.0.2:6001"}, {"remote", "8.8.8.8:53"}, {"data", "01"}});
  std::uint64_t id = sent["id"];
  ASSERT_EQ(Ask({{"cmd", "udp-can-receive"}, {"id", id}})["ok"], true);
  ASSERT_EQ(Ask({{"cmd", "udp-can-send"}, {"id", id}})["ok"], true);
  Bytes batch;
  ASSERT_TRUE(client_.ReadBatch(batch));
  std::vector<std::int32_t> codes;
  // Steps from one header to the next by 16 plus each record's payload length.
  for (size_t at = 0; at + 16 <= batch.size(); at += 16 + Get<std::uint32_t>(batch, at + 12))
    codes.push_back(Get<std::int32_t>(batch, at));
  // Records 12 and 13 move ahead of the queued datagrams, but not ahead of the code 8.
  EXPECT_EQ(codes, (std::vector<std::int32_t>{8, 12, 13, 11, 11, 11}));
}

// The driver has one slot per endpoint for the client's posted inbound datagrams: a datagram
// finds room when the endpoint's first, or when a record 12 has reached the client since the
// one before; two records 12 make no second slot. One without room is flagged and dropped.
TEST_F(Control, AnEndpointOffersOneSlotForPostedInboundDatagrams) {
  json udp = Ask({{"cmd", "udp-send"}, {"pid", 7}, {"local", "10.0.0.2:6002"}, {"remote", "8.8.8.8:53"}, {"data", "01"}});
  std::uint64_t id = udp["id"];
  Bytes batch;
  // Drains the code 8 and code 11 from the send and then clears the log, so the log below holds
  // only the five code 10 writes.
  ASSERT_TRUE(client_.ReadBatch(batch));
  Ask({{"cmd", "records"}, {"clear", true}});
  auto canReceive = [&] { ASSERT_EQ(Ask({{"cmd", "udp-can-receive"}, {"id", id}})["ok"], true); };
  // Traced: write 1 is the endpoint's first and finds room. The 12 queued after it is still
  // unread, so write 2 has none. Reading delivers that 12, which gives write 3 room. Two 12s read
  // together give write 4 room but leave none for write 5.
  Write(Record(10, id, Datagram(4)));
  canReceive();  // queued, but not yet read by the client
  Write(Record(10, id, Datagram(4)));
  ASSERT_TRUE(client_.ReadBatch(batch));
  Write(Record(10, id, Datagram(4)));
  canReceive();
  canReceive();
  ASSERT_TRUE(client_.ReadBatch(batch));
  Write(Record(10, id, Datagram(4)));
  Write(Record(10, id, Datagram(4)));
  json records = Ask({{"cmd", "records"}})["records"];
  ASSERT_EQ(records.size(), 5u);
  const bool roomFound[] = {true, false, true, true, false};
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i]["valid"], roomFound[i]) << records[i].dump();
    if (!roomFound[i]) {
      EXPECT_NE(records[i].value("error", "").find("without room"), std::string::npos);
    }
  }
}

TEST_F(Control, WritesCanBeRefusedOrCompletedEmpty) {
  // refuse-write makes the write fail at once, yet the log still keeps the refused record.
  ASSERT_EQ(Ask({{"cmd", "set"}, {"refuse-write", true}})["ok"], true);
  DWORD written;
  EXPECT_FALSE(client_.WriteRecord(Record(18, 0, {}), written));
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));  // refused at once
  EXPECT_EQ(Ask({{"cmd", "records"}})["records"][0]["refused"], true);
  // zero-write lets the write complete with a count of 0.
  EXPECT_EQ(Ask({{"cmd", "set"}, {"refuse-write", false}, {"zero-write", true}})["ok"], true);
  Write(Record(18, 0, {}), 0);
  // With 4242 in proxy-pids, a code 24 record for id 4242 is counted as 8 bytes and one for 4243
  // as 0.
  EXPECT_EQ(Ask({{"cmd", "set"}, {"zero-write", false}, {"proxy-pids", {4242}}})["ok"], true);
  Write(Record(24, 4242, {}), 8);
  Write(Record(24, 4243, {}), 0);
}

TEST_F(Control, WaitRecordAnswersWhenTheRecordComes) {
  json tcp = Ask({{"cmd", "tcp-established"}, {"pid", 1}, {"local", "10.0.0.2:1"}, {"remote", "1.2.3.4:2"}});
  std::uint64_t id = tcp["id"];
  // The wait runs on another thread because it blocks until a matching record is written.
  auto waited = std::async(std::launch::async,
                           [&] { return Ask({{"cmd", "wait-record"}, {"code", 2}, {"id", id}, {"timeout", 20000}}); });
  // Code 3 for the same id does not satisfy the wait, but the code 2 after it does. So the reply
  // carries that record's payload as hex, and index 1, the second record logged.
  Write(Record(3, id, {0x01}));
  Write(Record(2, id, {0xab, 0xcd}));
  json reply = waited.get();
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(reply["hex"], "abcd");
  EXPECT_EQ(reply["index"], 1);
}

TEST_F(Control, TheLocalAddressControlGivesTheBoundAddress) {
  json tcp = Ask({{"cmd", "tcp-established"}, {"pid", 1}, {"local", "0.0.0.0:0"}, {"remote", "1.2.3.4:2"},
                  {"bound", "10.0.0.2:4567"}});
  // The question is a 16-byte header with a 28-byte address payload, 44 bytes in all, and the
  // answer is the same size.
  Bytes question = Record(0, tcp["id"], Bytes(28, 0)), answer(44);
  DWORD bytes = 0;
  ASSERT_TRUE(DeviceIoControl(client_.Handle(), 0x220194, question.data(), 44, answer.data(), 44, &bytes, nullptr));
  EXPECT_EQ(bytes, 44u);
  EXPECT_EQ(Get<std::uint16_t>(answer, 18), 0xd711);  // port 4567
  EXPECT_EQ(answer[20], 10);
  question = Record(0, 999, Bytes(28, 0));
  // An id of 999 names no endpoint, so the control fails.
  EXPECT_FALSE(DeviceIoControl(client_.Handle(), 0x220194, question.data(), 44, answer.data(), 44, &bytes, nullptr));
}

TEST_F(Control, ProcessPathsComeInDeviceForm) {
  char self[PATH_MAX] = {};
  // readlink adds no terminating zero; the zeroed buffer, read into with one byte to spare, keeps
  // one in place.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  std::string folder = self;
  // Cuts at the last slash, leaving the folder of the test executable.
  folder.resize(folder.rfind('/'));
  std::uint32_t pid = static_cast<std::uint32_t>(getpid());
  auto ask = [&](std::u16string& path) {
    WCHAR buffer[1024] = {};
    DWORD bytes = 0;
    BOOL ok = DeviceIoControl(client_.Handle(), 0x220198, &pid, 4, buffer, sizeof buffer, &bytes, nullptr);
    path = buffer;
    // The byte count must cover the path plus its terminating zero, at two bytes per UTF-16 unit.
    return ok && bytes == (path.size() + 1) * 2;
  };
  std::u16string path;
  ASSERT_TRUE(ask(path));
  EXPECT_EQ(path, win32::LinuxToDevicePath(self));
  EXPECT_EQ(path.rfind(u"\\Device\\HarddiskVolume1\\", 0), 0u);
  // A volume mounted later: the driver names the process by the new volume.
  ASSERT_EQ(Ask({{"cmd", "add-drive"}, {"drive", "K:"}, {"device", "\\Device\\HarddiskVolume10"}, {"folder", folder}})["ok"],
            true);
  // Once K: maps the executable's folder to HarddiskVolume10, the path is the executable's name
  // under that device.
  ASSERT_TRUE(ask(path));
  EXPECT_EQ(path, u"\\Device\\HarddiskVolume10\\standins_device_tests");
  // An explicit process-path takes the place of the path derived from the drives.
  ASSERT_EQ(Ask({{"cmd", "process-path"}, {"pid", pid}, {"path", "\\Device\\Harddisk1\\Partition1\\x.exe"}})["ok"], true);
  ASSERT_TRUE(ask(path));
  EXPECT_EQ(path, u"\\Device\\Harddisk1\\Partition1\\x.exe");
}

TEST_F(Control, BadRequestsAreAnsweredWithAnError) {
  // Each request fails a different check: an unknown command, no cmd at all, data for an id that
  // was never made, a local address that does not parse, and hex of three digits.
  for (json request : {json{{"cmd", "no-such-command"}}, json{{"nocmd", 1}},
                       json{{"cmd", "tcp-data"}, {"id", 12345}, {"data", "00"}},
                       json{{"cmd", "udp-send"}, {"pid", 1}, {"local", "nonsense"}, {"remote", "1.2.3.4:5"}},
                       json{{"cmd", "inject"}, {"hex", "abc"}}}) {
    json reply = Ask(request);
    EXPECT_EQ(reply["ok"], false) << request.dump();
    EXPECT_TRUE(reply["error"].is_string()) << request.dump();
  }
  // With the client closed, send may still succeed for a while. Up to 1000 tries give the driver
  // time to notice, and the last reply must fail.
  client_.Close();
  json reply = Ask({{"cmd", "send"}, {"code", 4}, {"id", 1}});
  for (int i = 0; i < 1000 && reply["ok"] == true; ++i) reply = Ask({{"cmd", "send"}, {"code", 4}, {"id", 1}});
  EXPECT_EQ(reply["ok"], false);
}

}  // namespace
}  // namespace kestrixd_test
