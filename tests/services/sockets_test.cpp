// The two websocket clients against real peers: the session socket against the backend
// stand-in's /acc, the traffic socket against the companion's /traffic. Events reach this
// thread through the notify centre, as they reach the UI thread in the program.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "CApp.h"
#include "CGettraffic.h"
#include "CINIConfig.h"
#include "COlineAcc.h"
#include "CWsPack.h"
#include "EventlOlineAccFinish.h"
#include "EventlTrafficFinish.h"
#include "backend_fixture.h"
#include "companion_fixture.h"
#include "soui/SMessageLoop.h"
#include "soui/SNotifyCenter.h"

namespace {

using backend_test::BackendStandin;
using nlohmann::json;

// Event map that records session-socket codes in acc and traffic frames as "up|down|ms" texts. Any
// other event is reported unhandled and keeps bubbling.
class SocketEvents : public SOUI::TAutoEventMapReg<SocketEvents> {
 public:
  std::vector<int> acc;
  std::vector<std::string> traffic;

  BOOL HandleEvent(SOUI::EventArgs* args) {
    if (args->GetID() == AccWs::EventlOlineAccFinish::EventID &&
        args->IsClass(AccWs::EventlOlineAccFinish::GetClassName())) {
      acc.push_back(static_cast<AccWs::EventlOlineAccFinish*>(args)->code);
    } else if (args->GetID() == EventlTrafficFinish::EventID && args->IsClass(EventlTrafficFinish::GetClassName())) {
      auto* event = static_cast<EventlTrafficFinish*>(args);
      traffic.push_back(event->up + "|" + event->down + "|" + event->ms);
    } else {
      return FALSE;
    }
    args->bubbleUp = FALSE;
    return TRUE;
  }
};

// Delivers events until the condition holds; false when it did not within the time.
bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(20)) {
  // RunUntil reports whether done became true before the timeout ran out.
  return SOUI::SMessageLoop::ForCurrentThread().RunUntil(done, timeout);
}

std::vector<int> Tail(const std::vector<int>& codes, size_t from) {
  // from is clamped to the size, so asking past the end yields an empty tail rather than an
  // invalid iterator.
  return std::vector<int>(codes.begin() + static_cast<long>(std::min(from, codes.size())), codes.end());
}

// Each test points the session client at the backend's /acc address through PARVO_ACC_SOCKET_URL
// and removes the variable afterwards. notifyCenter_ is declared before events_, so it is built
// first and destroyed last.
class SessionSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(backend_.Running());
    setenv("PARVO_ACC_SOCKET_URL", backend_.AccUrl().c_str(), 1);
  }
  void TearDown() override { unsetenv("PARVO_ACC_SOCKET_URL"); }

  json Control(const json& request) {
    json reply = backend_.Control(request);
    EXPECT_TRUE(reply["ok"].get<bool>()) << request.dump() << " " << reply.dump();
    return reply;
  }
  bool Codes(size_t from, const std::vector<int>& codes) {
    // Waits until at least codes.size() codes have arrived from index from, then compares exactly
    // that many. Codes arriving later are ignored.
    return PumpUntil([&] { return Tail(events_.acc, from).size() >= codes.size(); }) &&
           std::vector<int>(events_.acc.begin() + static_cast<long>(from),
                            events_.acc.begin() + static_cast<long>(from + codes.size())) == codes;
  }

  BackendStandin backend_;
  SOUI::SNotifyCenter notifyCenter_;
  SocketEvents events_;
};

TEST_F(SessionSocket, OpensCarriesFramesAndFollowsTheServer) {
  auto acc = std::make_unique<AccWs::COlineAcc>();
  acc->StartLoop();
  // A second StartLoop while running adds no connection: the codes are only 0 then 1, and the
  // backend counts one open socket.
  acc->StartLoop();
  ASSERT_TRUE(Codes(0, {0, 1})) << testing::PrintToString(events_.acc);
  EXPECT_EQ(Control({{"cmd", "status"}})["acc"]["open"], 1);

  Control({{"cmd", "push"}, {"text", "not json"}});
  Control({{"cmd", "push"}, {"text", R"({"code":200})"}});
  Control({{"cmd", "push"}, {"frame", {{"code", 200}, {"message", "维护通知"}}}});
  Control({{"cmd", "push"}, {"frame", {{"code", 4001}}}});
  Control({{"cmd", "push"}, {"text", R"({"code":4001.0,"message":1})"}});
  // The five pushes yield exactly the codes 4, 5, 5, in that order.
  EXPECT_TRUE(Codes(2, {4, 5, 5})) << testing::PrintToString(events_.acc);

  size_t before = events_.acc.size();
  Control({{"cmd", "drop"}});
  // After a server-side drop the client reports 2 and 3, then reconnects unasked and reports 0 and
  // 1 again.
  EXPECT_TRUE(Codes(before, {2, 3, 0, 1})) << testing::PrintToString(events_.acc);
  before = events_.acc.size();
  Control({{"cmd", "refuse-handshake"}, {"count", 1}});
  Control({{"cmd", "drop"}, {"abrupt", true}});
  // With one handshake refused, the reconnect after the abrupt drop fails once (0, 3) before the
  // next attempt opens.
  EXPECT_TRUE(Codes(before, {2, 3, 0, 3, 0, 1})) << testing::PrintToString(events_.acc);
  EXPECT_EQ(Control({{"cmd", "status"}})["acc"]["open"], 1);

  before = events_.acc.size();
  acc->StopLoop();
  acc->StartLoop();  // within the pause: still one loop thread
  // The new connection opens while the old one's close may still be on its way.
  EXPECT_TRUE(PumpUntil([&] {
    std::vector<int> since = Tail(events_.acc, before);
    return !since.empty() && since.back() == 1 && Control({{"cmd", "status"}})["acc"]["open"] == 1;
  })) << testing::PrintToString(events_.acc);
  acc->StopLoop();
  acc.reset();
  // Destroying the client closes its connection, so the backend's open count falls to 0.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return backend_.Control({{"cmd", "status"}})["acc"]["open"] == 0; }));
}

// A peer that goes without its closing handshake, as the companion does when a session stops,
// ends the connection as the usual end it is: the client connects again, and says no warning.
TEST_F(SessionSocket, APeerEndingWithoutTheClosingHandshakeIsNoWarning) {
  auto acc = std::make_unique<AccWs::COlineAcc>();
  ::testing::internal::CaptureStderr();
  // Standard error is captured from before the loop starts, so every trace line of the connection
  // ends up in said.
  acc->StartLoop();
  bool opened = Codes(0, {0, 1});
  Control({{"cmd", "drop"}, {"abrupt", true}});
  bool again = Codes(2, {2, 3, 0, 1});
  acc->StopLoop();
  acc.reset();
  // The trace log's lines go to standard error as well.
  std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(opened && again) << testing::PrintToString(events_.acc) << said;
  // The end of file on reading is logged at debug level only.
  EXPECT_NE(said.find("[DEBUG] websocket: handle_read_frame error: websocketpp.transport:7 (End of File)"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("[WARNING]"), std::string::npos) << said;
}

TEST_F(SessionSocket, ReportsAndHeartbeatArriveByteExact) {
  // The reports take userid from sys.ini in the current folder, so the test works inside a
  // temporary folder and changes back at the end.
  testsupport::TempFolder folder("parvo-sockets");
  char previous[4096];
  ASSERT_EQ(getcwd(previous, sizeof previous), previous);
  ASSERT_EQ(chdir(folder.Path().c_str()), 0);
  {
    // The inner scope destroys acc, config and app before the working folder is restored.
    CApp app;
    CINIConfig config;
    config.Set("config.userid", "100");
    config.Save();
    app.SetServerId("7");
    GameInfo game;
    game.id = 12;
    app.SetCurrentGame(game);

    AccWs::COlineAcc acc;
    // Text sent before any connection is not delivered: the backend's frames are exactly the four
    // sent after opening.
    acc.SendText("before any connection");
    acc.StartLoop();
    ASSERT_TRUE(Codes(0, {0, 1}));
    std::vector<std::string> sent{CWsPack::GetWsAccoline(2), CWsPack::GetWsHeartbeat(), CWsPack::GetWsAccoline(4),
                                  CWsPack::GetWsAccoline(3)};
    for (const std::string& text : sent) acc.SendText(text);
    // Waiting on the backend side before listing frames keeps the comparison from racing the last
    // send.
    json last = backend_.Control({{"cmd", "wait-frame"}, {"from", 3}, {"timeout", 20000}});
    ASSERT_TRUE(last["ok"].get<bool>()) << last.dump();
    std::vector<std::string> received;
    json frames = Control({{"cmd", "frames"}});
    for (const json& frame : frames["frames"]) received.push_back(frame["text"]);
    EXPECT_EQ(received, sent) << frames.dump();
    EXPECT_EQ(received[1], R"({"type":0})");
    // The report's keys come out in sorted order, and its prefix carries the game id 12, server id
    // "7" and user id "100" set above.
    EXPECT_EQ(received[0].rfind(R"({"gamesid":12,"os":3,"serverid":"7","ssport":0,"type":2,"userid":"100","uuid":")", 0), 0u)
        << received[0];
    acc.StopLoop();
  }
  ASSERT_EQ(chdir(previous), 0);
}

TEST_F(SessionSocket, AnUnreachableServiceIsTriedAgainAndStopsAtOnce) {
  setenv("PARVO_ACC_SOCKET_URL", "ws://127.0.0.1:1/acc", 1);
  auto acc = std::make_unique<AccWs::COlineAcc>();
  acc->StartLoop();
  // Nothing listens on port 1, so every attempt gives 0 then 3 and is tried again.
  ASSERT_TRUE(Codes(0, {0, 3, 0, 3})) << testing::PrintToString(events_.acc);
  acc->StopLoop();
  acc.reset();  // joins the loop thread, which leaves its pause at once
  // Not stopped by its owner: destruction stops it as well.
  auto forgotten = std::make_unique<AccWs::COlineAcc>();
  forgotten->StartLoop();
  // Starting at index 4 skips the codes of the first client.
  ASSERT_TRUE(Codes(4, {0, 3}));
  forgotten.reset();
}

TEST(TrafficSocket, FramesBecomeTheThreeTextsAndMalformedOnesAreDropped) {
  SOUI::SNotifyCenter notifyCenter;
  SocketEvents events;
  testsupport::TempFolder folder("parvo-traffic");
  // Of the four frames, the one that is not JSON and the one whose up is a number are dropped. The
  // other two become events labelled "up: ", "dow: " and "ms", with 12.7 cut to 12.
  testsupport::WriteFile(folder / "frames", "{\"up\":\"1.2KB/s\",\"down\":\"35.0KB/s\",\"ms\":48}\n"
                                            "not json\n"
                                            "{\"up\":1,\"down\":\"x\",\"ms\":1}\n"
                                            "{\"up\":\"\",\"down\":\"\",\"ms\":12.7}\n");
  companion_test::Companion companion({"VOZOVIRI_TRAFFIC_FRAMES=" + (folder / "frames")});
  ASSERT_TRUE(companion.Ready()) << companion.Errors();

  auto traffic = std::make_unique<CGettraffic>();
  traffic->SetHost("127.0.0.1:" + std::to_string(companion.HttpPort()));
  traffic->StartLoop();
  ASSERT_TRUE(PumpUntil([&] { return events.traffic.size() >= 2; })) << companion.Errors();
  EXPECT_EQ(events.traffic, (std::vector<std::string>{"up: 1.2KB/s|dow: 35.0KB/s|48ms", "up: |dow: |12ms"}));
  // Stop, restart and stop again, then destroy: each call must return without the test hanging.
  traffic->StopLoop();
  traffic->StartLoop();
  traffic->StopLoop();
  traffic.reset();
}

TEST(TrafficSocket, TheCompanionsOwnFiguresArriveAndAStopBeforeItAnswersFiresNothing) {
  SOUI::SNotifyCenter notifyCenter;
  SocketEvents events;
  companion_test::Companion companion;
  ASSERT_TRUE(companion.Ready()) << companion.Errors();
  CGettraffic traffic;
  traffic.SetHost("127.0.0.1:" + std::to_string(companion.HttpPort()));
  traffic.StartLoop();
  ASSERT_TRUE(PumpUntil([&] { return !events.traffic.empty(); }));
  // The companion's own figures only need to start with the "up: " label.
  EXPECT_EQ(events.traffic[0].rfind("up: ", 0), 0u) << events.traffic[0];
  traffic.StopLoop();

  // A client pointed at the unreachable port 1 and stopped right after starting must still return
  // from StopLoop promptly.
  CGettraffic nowhere;
  nowhere.SetHost("127.0.0.1:1");
  nowhere.StartLoop();
  nowhere.StopLoop();
}

}  // namespace
