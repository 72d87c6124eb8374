// Starting, answering and stopping the client against the driver stand-in as a separate process.
#include <dirent.h>
#include <signal.h>
#include <stddef.h>
#include <unistd.h>

#include "client_fixture.h"
#include "driver_record.h"
#include "program_rules.h"
#include "win32/synch.h"

namespace nfapi_test {
namespace {

using Session = ClientTest;

int ThreadsOfThisProcess() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

// The layer ends some threads of its own (a closed device's receiver) a moment after the close.
bool ThreadsSettleAtMost(int most) {
  return WaitUntil([most] { return ThreadsOfThisProcess() <= most; });
}

TEST_F(Session, TheProgramsRulesArriveByteExact) {
  Start();
  for (const GoldenRule& golden : ProgramRules()) EXPECT_EQ(nfapi::AddRule(&golden.rule, 0), nfapi::kSuccess);
  Json rules = Control({{"cmd", "rules"}})["rules"];
  ASSERT_EQ(rules.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(rules[i], Plain(ProgramRules()[i].hex)) << ProgramRules()[i].name;

  // A rule at the head goes first; a whole new list replaces them; deleting empties it.
  nfapi::FilterRule head = OutboundRule(6, 1, 1);
  EXPECT_EQ(nfapi::AddRule(&head, 1), nfapi::kSuccess);
  EXPECT_EQ(Control({{"cmd", "rules"}})["rules"][0], ToHex(&head, sizeof head));
  nfapi::FilterRule list[] = {OutboundRule(17, 2, 2), OutboundRule(6, 2, 2)};
  EXPECT_EQ(nfapi::SetRules(list, 2), nfapi::kSuccess);
  EXPECT_EQ(Control({{"cmd", "rules"}})["rules"], Json({ToHex(&list[0], 83), ToHex(&list[1], 83)}));
  EXPECT_EQ(nfapi::DeleteRules(), nfapi::kSuccess);
  EXPECT_TRUE(Control({{"cmd", "rules"}})["rules"].empty());
  Json log = Control({{"cmd", "records"}});
  for (const Json& record : log["records"]) EXPECT_TRUE(record["valid"]) << record.dump();
}

// Names lie unaligned in the packed rules: written and read as bytes.
template <class Rule>
void SetName(Rule& rule, const std::u16string& name) {
  std::memcpy(reinterpret_cast<BYTE*>(&rule) + offsetof(Rule, processName), name.c_str(), (name.size() + 1) * 2);
}
template <class Rule>
std::u16string NameOf(const Rule& rule) {
  WCHAR name[nfapi::kMaxProcessName];
  std::memcpy(name, reinterpret_cast<const BYTE*>(&rule) + offsetof(Rule, processName), sizeof name);
  return std::u16string(name, std::char_traits<char16_t>::length(name));
}

TEST_F(Session, ExtendedAndBindingRulesGoWithTheirNamesNormalised) {
  Start();
  nfapi::FilterRuleEx rule;
  std::memset(&rule, 0, sizeof rule);
  rule.protocol = 6;
  SetName(rule, u"D:\\Games\\Game.EXE");
  EXPECT_EQ(nfapi::AddRuleEx(&rule, 0), nfapi::kSuccess);
  EXPECT_EQ(NameOf(rule), u"\\games\\game.exe");
  EXPECT_EQ(Control({{"cmd", "rules"}})["rules"][0], ToHex(&rule, sizeof rule));

  nfapi::BindingRule binding;
  std::memset(&binding, 0x5A, sizeof binding);
  SetName(binding, u"C:\\X.exe");
  EXPECT_EQ(nfapi::AddBindingRule(&binding, 1), nfapi::kSuccess);
  EXPECT_EQ(NameOf(binding), u"\\x.exe");
  EXPECT_EQ(Control({{"cmd", "rules"}})["binding-rules"][0], ToHex(&binding, sizeof binding));
  EXPECT_EQ(nfapi::DeleteBindingRules(), nfapi::kSuccess);
  EXPECT_TRUE(Control({{"cmd", "rules"}})["binding-rules"].empty());
  EXPECT_EQ(nfapi::AddRuleEx(nullptr, 0), nfapi::kFailure);
}

TEST_F(Session, ConnectRequestsAreAnsweredAsTheHandlerLeavesThem) {
  nfapi::FilterRule tcp = OutboundRule(6, 2, nfapi::kConnectRequest);
  struct Case {
    const char* name;
    DWORD answerFlags;
    const char* rewrite;  // remote address the handler puts in, or none
    const char* remote;   // what the driver then sees
    bool kept;            // the client keeps the connection afterwards
    bool aborted;
  } const cases[] = {
      {"rewritten, passed through", nfapi::kConnectRequest, "127.0.0.1:8888", "127.0.0.1:8888", false, false},
      {"unchanged, filtered", nfapi::kFilter, nullptr, "198.18.0.1:80", true, false},
      {"blocked", nfapi::kBlock, nullptr, "198.18.0.1:80", false, true},
  };
  std::atomic<const Case*> current{nullptr};
  handler.onConnectRequest = [&](ULONGLONG, nfapi::TcpConnInfo* info) {
    const Case* c = current.load();
    info->filteringFlags = c->answerFlags;
    info->processId = 4321;
    if (c->rewrite) {
      const BYTE loopback8888[nfapi::kSocketAddressSize] = {2, 0, 0x22, 0xB8, 127, 0, 0, 1};
      std::memcpy(info->remoteAddress, loopback8888, sizeof loopback8888);
    }
  };
  Start();
  nfapi::AddRule(&tcp, 0);
  int port = 40000;
  for (const Case& c : cases) {
    current = &c;
    Json answer = Control({{"cmd", "tcp-connect"},
                           {"pid", 77},
                           {"local", "10.0.0.2:" + std::to_string(port++)},
                           {"remote", "198.18.0.1:80"}});
    ASSERT_TRUE(answer["ok"]) << c.name << answer.dump();
    EXPECT_EQ(answer["remote"], c.remote) << c.name;
    EXPECT_EQ(answer["pid"], 4321) << c.name;
    EXPECT_EQ(answer["flags"], c.answerFlags) << c.name;
    ULONGLONG id = answer["id"];
    // The handler saw the request as the driver made it, with the rule's flags.
    nfapi::TcpConnInfo asked;
    std::string seen = handler.Calls("TcpConnectRequest").back().data;
    std::memcpy(&asked, seen.data(), sizeof asked);
    EXPECT_EQ(asked.processId, 77u) << c.name;
    EXPECT_EQ(asked.filteringFlags, DWORD{nfapi::kConnectRequest}) << c.name;
    Settle();
    nfapi::TcpConnInfo kept;
    EXPECT_EQ(nfapi::GetTcpConnInfo(id, &kept), c.kept ? nfapi::kSuccess : nfapi::kUnknownEndpoint) << c.name;
    Json aborts = Json::array();
    for (const Json& control : Ioctls(0x2201A0)) aborts.push_back(control["hex"]);
    EXPECT_EQ(aborts, c.aborted ? Json({ToHex(&id, 8)}) : Json::array()) << c.name;
  }
}

TEST_F(Session, ADeferredAnswerWaitsForTcpAnswerConnectRequest) {
  nfapi::TcpConnInfo held{};
  ULONGLONG heldId = 0;
  handler.onConnectRequest = [&](ULONGLONG id, nfapi::TcpConnInfo* info) {
    info->filteringFlags |= nfapi::kDeferredAnswer;
    held = *info;
    heldId = id;
  };
  Start();
  Json noAnswer = Control({{"cmd", "tcp-connect"},
                           {"pid", 5},
                           {"local", "10.0.0.2:40001"},
                           {"remote", "198.18.0.1:443"},
                           {"flags", 0x12},
                           {"timeout", 300}});
  EXPECT_FALSE(noAnswer["ok"]);
  ASSERT_TRUE(handler.WaitForSlot("TcpConnectRequest"));
  ASSERT_NE(heldId, 0u);
  EXPECT_EQ(nfapi::GetTcpConnectionCount(), 1);
  EXPECT_TRUE(Records(nfapi::kTcpConnectRequest).empty());

  // Passing it through answers it and forgets the connection.
  held.filteringFlags = 0;
  EXPECT_EQ(nfapi::TcpAnswerConnectRequest(heldId, &held), nfapi::kSuccess);
  std::vector<Json> answers = Records(nfapi::kTcpConnectRequest, heldId);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["hex"], ToHex(&held, sizeof held));
  EXPECT_EQ(nfapi::GetTcpConnectionCount(), 0);
  EXPECT_EQ(nfapi::TcpAnswerConnectRequest(heldId, &held), nfapi::kUnknownEndpoint);
  // No other slot followed from that event.
  for (const Call& call : handler.Calls()) EXPECT_EQ(call.slot, "TcpConnectRequest");
}

TEST_F(Session, InitializeOnARunningClientKeepsTheFirstHandler) {
  Start();
  RecordingHandler second;
  EXPECT_EQ(nfapi::Initialize("kestrix", &second), nfapi::kSuccess);
  Control({{"cmd", "tcp-established"}, {"pid", 1}, {"local", "10.0.0.2:1"}, {"remote", "198.18.0.1:2"}});
  EXPECT_TRUE(handler.WaitForSlot("TcpConnected"));
  EXPECT_TRUE(second.Calls().empty());
}

TEST_F(Session, ANullHandlerLeavesTheClientNotInitialised) {
  EXPECT_EQ(nfapi::Initialize("kestrix", nullptr), nfapi::kFailure);
  EXPECT_EQ(nfapi::GetTcpConnectionCount(), nfapi::kNotInitialized);
  EXPECT_FALSE(Control({{"cmd", "status"}})["client"]);
}

TEST(SessionWithoutClient, EveryOperationReportsThatTheClientIsNotInitialised) {
  nfapi::Shutdown();
  nfapi::FilterRule rule = OutboundRule(6, 2, 2);
  BYTE address[28] = {2};
  WCHAR path[300];
  EXPECT_EQ(nfapi::AddRule(&rule, 0), nfapi::kNotInitialized);
  EXPECT_EQ(nfapi::TcpPostSend(1, "x", 1), nfapi::kNotInitialized);
  EXPECT_EQ(nfapi::UdpPostSend(1, address, "x", 1, nullptr), nfapi::kNotInitialized);
  EXPECT_EQ(nfapi::TcpSetSuspended(1, 1), nfapi::kNotInitialized);
  EXPECT_EQ(nfapi::TcpAbort(1), nfapi::kFailure);
  EXPECT_EQ(nfapi::GetDriverType(), 0);
  EXPECT_EQ(nfapi::GetTcpConnectionCount(), nfapi::kNotInitialized);
  EXPECT_EQ(nfapi::IsProxyProcess(1), nfapi::kNotInitialized);
  EXPECT_FALSE(nfapi::GetProcessPathById(1, path, 300));
  nfapi::Shutdown();
}

TEST_F(Session, ShutdownLeavesNoThreadAndNoHandlerCallAndTheNextSessionStartsFromNothing) {
  // The layer may keep threads of its own from the first session on; count after one.
  Start();
  nfapi::Shutdown();
  int baseline = ThreadsOfThisProcess();

  handler.onTcpReceive = [](ULONGLONG id, const char* data, int length) {
    Sleep(5);
    nfapi::TcpPostReceive(id, data, length);
  };
  Start();
  ULONGLONG id = Control({{"cmd", "tcp-established"}, {"pid", 9}, {"local", "10.0.0.2:9"},
                          {"remote", "198.18.0.1:9"}})["id"];
  for (int i = 0; i < 40; ++i)
    Control({{"cmd", "tcp-data"}, {"id", id}, {"data", ToHex(std::string(1000, static_cast<char>(i)))}});
  ASSERT_TRUE(handler.WaitForSlot("TcpReceive"));
  EXPECT_EQ(nfapi::GetTcpConnectionCount(), 1);
  nfapi::Shutdown();
  std::size_t calls = handler.Calls().size();
  EXPECT_EQ(handler.active.load(), 0);
  // Each session ran one inbound and one outbound worker.
  EXPECT_EQ(handler.started.load(), 4);
  EXPECT_EQ(handler.ended.load(), 4);
  EXPECT_TRUE(ThreadsSettleAtMost(baseline)) << ThreadsOfThisProcess() << " threads, " << baseline << " before";
  EXPECT_EQ(handler.Calls().size(), calls);

  Start();
  EXPECT_EQ(nfapi::GetTcpConnectionCount(), 0);
  nfapi::TcpConnInfo info;
  EXPECT_EQ(nfapi::GetTcpConnInfo(id, &info), nfapi::kUnknownEndpoint);
  EXPECT_EQ(nfapi::TcpPostSend(id, "x", 1), nfapi::kUnknownEndpoint);
}

// A driver that ends under a running client (killed: its device reaches its end) is reported
// as lost, and the workers end; a Shutdown is no loss, and the next session starts unlost.
TEST_F(Session, ADriverThatEndsIsReportedLostAndAShutdownIsNot) {
  Start();
  EXPECT_FALSE(nfapi::DriverLost());
  nfapi::Shutdown();
  EXPECT_FALSE(nfapi::DriverLost());
  Start();
  ASSERT_EQ(kill(driver.Pid(), SIGKILL), 0);
  EXPECT_TRUE(WaitUntil([] { return nfapi::DriverLost(); }));
  EXPECT_TRUE(WaitUntil([&] { return handler.ended.load() == 4; }));
  nfapi::Shutdown();
  EXPECT_FALSE(nfapi::DriverLost());
}

// A handler slot or a worker's start calling Shutdown would wait for its own thread.
TEST_F(Session, ShutdownFromTheClientsOwnThreadsIsRefused) {
  std::atomic<int> refused{0};
  handler.onThreadStart = [&] {
    nfapi::Shutdown();
    ++refused;
  };
  handler.onTcpReceive = [&](ULONGLONG, const char*, int) {
    nfapi::Shutdown();
    ++refused;
  };
  Start();
  ULONGLONG id = Control({{"cmd", "tcp-established"}, {"pid", 3}, {"local", "10.0.0.2:3"},
                          {"remote", "198.18.0.1:3"}})["id"];
  Control({{"cmd", "tcp-data"}, {"id", id}, {"data", "00"}});
  ASSERT_TRUE(handler.WaitForSlot("TcpReceive"));
  EXPECT_EQ(nfapi::GetTcpConnectionCount(), 1);
  nfapi::Shutdown();
  EXPECT_EQ(refused.load(), 3);
  EXPECT_EQ(handler.ended.load(), 2);
}

TEST_F(Session, TheDriversRefusalsShowInTheResults) {
  Start();
  nfapi::FilterRule rule = OutboundRule(6, 2, 2);
  struct Case {
    const char* name;
    Json settings;
    nfapi::ResultCode addRule;
    int isProxy;
  } cases[] = {
      {"taken", {{"refuse-write", false}, {"zero-write", false}, {"proxy-pids", {getpid()}}}, nfapi::kSuccess, 1},
      {"taken, not the proxy", {{"proxy-pids", Json::array()}}, nfapi::kSuccess, 0},
      {"taken with no bytes", {{"zero-write", true}}, nfapi::kFailure, 0},
      // The driver refuses the record as it takes records, before the write returns: the write
      // fails at once.
      {"refused", {{"zero-write", false}, {"refuse-write", true}}, nfapi::kWriteFailed, 0},
  };
  for (const Case& c : cases) {
    Json set = c.settings;
    set["cmd"] = "set";
    ASSERT_TRUE(Control(set)["ok"]) << c.name;
    EXPECT_EQ(nfapi::AddRule(&rule, 0), c.addRule) << c.name;
    EXPECT_EQ(nfapi::IsProxyProcess(static_cast<DWORD>(getpid())), c.isProxy) << c.name;
  }
}

TEST(SessionOutboundBuffer, ARecordLargerThanTheOutboundBufferIsRefused) {
  struct Case {
    const char* outbound;
    nfapi::ResultCode result;
  } cases[] = {{"131087", nfapi::kWriteFailed}, {"131088", nfapi::kSuccess}};
  for (const Case& c : cases) {
    kestrixd_test::Kestrixd driver({"--outbound-size", c.outbound});
    ASSERT_TRUE(driver.Running());
    RecordingHandler handler;
    ASSERT_EQ(nfapi::Initialize("kestrix", &handler), nfapi::kSuccess);
    nfapi::IpPacketInfo info{};
    std::string packet(131072 - 22, 'p');
    EXPECT_EQ(nfapi::IpPostSend(packet.data(), static_cast<int>(packet.size()), &info), c.result) << c.outbound;
    // Marked as not to be sent back: nothing is written at all.
    info.word = 1u << 16;
    EXPECT_EQ(nfapi::IpPostSend(packet.data(), static_cast<int>(packet.size()), &info), nfapi::kSuccess);
    nfapi::Shutdown();
  }
}

TEST_F(Session, ABatchIsWalkedRecordByRecordAndBadRecordsAreSkipped) {
  Start();
  nfapi::TcpConnInfo info{};
  info.addressFamily = 2;
  std::string good(reinterpret_cast<char*>(&info), sizeof info);
  std::string batch = RecordHex(0, 11, good.substr(0, 30))  // too short for its code
                      + RecordHex(26, 12, "")                // a code nobody handles
                      + RecordHex(6, 13, "")                 // a client's code from the driver
                      + RecordHex(19, 14, good)              // applied
                      + RecordHex(10, 15, std::string(40, '\0'), 40);  // applied: a datagram, no options
  ASSERT_TRUE(Control({{"cmd", "inject"}, {"hex", batch}})["ok"]);
  ASSERT_TRUE(handler.WaitForSlot("UdpReceive"));
  ASSERT_TRUE(handler.WaitForSlot("TcpConnectRequest"));

  // The count ends inside the last record: the ones before it are applied.
  std::string cut = RecordHex(19, 21, good) + RecordHex(19, 22, good);
  ASSERT_TRUE(Control({{"cmd", "inject"}, {"hex", cut}, {"count", cut.size() / 2 - 1}})["ok"]);
  // Only the low 32 bits of the count are read.
  std::string high = RecordHex(19, 23, good);
  ASSERT_TRUE(Control({{"cmd", "inject"}, {"hex", high}, {"count", (1ull << 32) + high.size() / 2}})["ok"]);
  ASSERT_TRUE(handler.WaitFor([](const std::vector<Call>& calls) {
    for (const Call& call : calls)
      if (call.slot == "TcpConnectRequest" && call.id == 23) return true;
    return false;
  }));
  std::vector<ULONGLONG> asked;
  for (const Call& call : handler.Calls())
    if (call.slot == "TcpConnectRequest" || call.slot == "TcpConnected") asked.push_back(call.id);
  EXPECT_EQ(asked, (std::vector<ULONGLONG>{14, 21, 23}));
  // The datagram of an endpoint never reported made the endpoint, of no process.
  EXPECT_TRUE(handler.Calls("UdpCreated").empty());
  nfapi::UdpConnInfo endpoint;
  ASSERT_EQ(nfapi::GetUdpConnInfo(15, &endpoint), nfapi::kSuccess);
  EXPECT_EQ(endpoint.processId, 0u);
}

// A read that completes with fewer than its 8 bytes brings no batch: the one before it is not
// walked again, whatever bytes the short read left.
TEST_F(Session, AShortReadIsNoBatch) {
  Start();
  std::string datagram = RecordHex(10, 31, std::string(40, '\0'), 40);
  ASSERT_TRUE(Control({{"cmd", "inject"}, {"hex", datagram}})["ok"]);
  ASSERT_TRUE(handler.WaitForSlot("UdpReceive"));
  for (int readBytes : {0, 4, 7}) {
    ASSERT_TRUE(Control({{"cmd", "inject"}, {"hex", datagram}, {"readBytes", readBytes}})["ok"]) << readBytes;
  }
  nfapi::TcpConnInfo info{};
  info.addressFamily = 2;
  ASSERT_TRUE(Control({{"cmd", "inject"}, {"hex", RecordHex(19, 32, std::string(reinterpret_cast<char*>(&info), sizeof info))}})["ok"]);
  ASSERT_TRUE(handler.WaitForSlot("TcpConnectRequest"));
  EXPECT_EQ(handler.Calls("UdpReceive").size(), 1u);
}

}  // namespace
}  // namespace nfapi_test
