// The main window in the real program, against the backend stand-in, the companion and the
// driver stand-in: how it opens signed in and signed out, its menu, the home page's links,
// closing while a game is accelerated, an acceleration from the item's button to its stop,
// with the reports the service receives on /acc, the page radios held while it runs, and a
// failed server lookup. Each scenario ends processes by name and uses the companion's fixed
// ports, so each runs in a PID and network namespace of its own.

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "MainWindowFixture.h"

namespace {

using nlohmann::json;
using testsupport::ReadFile;
using testsupport::WriteFile;

using MainWindow = e2e::MainWindowFixture;

TEST_F(MainWindow, OpensSignedOutWithTheLayoutsLookAndExitsFromTheMenu) {
  RUN_IN_OWN_NAMESPACES();
  Prepare();
  ASSERT_TRUE(Open());
  EXPECT_EQ(Control("login")["text"], "登陆/注册");
  EXPECT_TRUE(Control("wxlogin")["visible"].get<bool>());
  EXPECT_TRUE(Control("tipbq")["visible"].get<bool>());
  EXPECT_FALSE(Control("dqtishi")["visible"].get<bool>());
  // The name, the avatar and the recharge radio all ask a signed-out user to sign in.
  for (const char* opener : {"login", "hxlogo", "cz_radio"}) {
    SCOPED_TRACE(opener);
    ASSERT_TRUE(Click(opener)["ok"].get<bool>());
    ASSERT_TRUE(program->WaitForWindow("XML_login").is_object());
    ASSERT_TRUE(program->Request({{"cmd", "click"}, {"window", "XML_login"}, {"name", "btn_close"}})["ok"].get<bool>());
    ASSERT_TRUE(program->WaitForWindowGone("XML_login"));
  }

  // The menu opens at the lower-left corner of "more", with its two commands.
  ASSERT_TRUE(Click("more")["ok"].get<bool>());
  json windows = program->Request({{"cmd", "windows"}});
  ASSERT_TRUE(windows.contains("menu"));
  json items = windows["menu"]["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["id"], 1);
  EXPECT_EQ(items[0]["text"], "退出登录");
  EXPECT_EQ(items[1]["id"], 6);
  EXPECT_EQ(items[1]["text"], "退出");
  // Screen coordinates of the button's lower-left corner: the window's origin added to it.
  json more = Control("more");
  EXPECT_GE(windows["menu"]["x"].get<int>(), more["rect"][0].get<int>());
  EXPECT_GE(windows["menu"]["y"].get<int>(), more["rect"][3].get<int>());
  program->Request({{"cmd", "menu"}, {"item", 6}});
  EXPECT_EQ(program->Wait().value_or(-1), 0);

  // Nobody signed in: no avatar was asked for.
  json hits = backend->Control({{"cmd", "hits"}});
  ASSERT_TRUE(hits["hits"].is_array()) << hits.dump();
  for (const json& hit : hits["hits"])
    EXPECT_EQ(hit["path"].get<std::string>().rfind("/avatar/", 0), std::string::npos) << hit.dump();
}

TEST_F(MainWindow, OpensSignedInAndLogsOutFromTheMenu) {
  RUN_IN_OWN_NAMESPACES();
  Prepare();
  WriteFile(folder->Path() + "/sys.ini", e2e::SignedInSettings(backend->BaseUrl() + "avatar/wxlogo.png"));
  ASSERT_TRUE(Open());
  EXPECT_EQ(Control("login")["text"], "13800000000");
  json expiry = Control("dqtishi");
  EXPECT_EQ(expiry["text"], "2027-12-31 23:59:59");
  EXPECT_TRUE(expiry["visible"].get<bool>());
  EXPECT_FALSE(Control("wxlogin")["visible"].get<bool>());
  EXPECT_FALSE(Control("tipbq")["visible"].get<bool>());
  EXPECT_FALSE(Control("dsf")["visible"].get<bool>());
  EXPECT_TRUE(backend->Control({{"cmd", "wait-hit"}, {"match", {{"path", "/avatar/wxlogo.png"}}}, {"timeout", 20000}})["ok"]
                  .get<bool>());

  ASSERT_TRUE(ChooseFromMenu(1)["ok"].get<bool>());
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Control("login")["text"] == "登陆/注册"; }, programtest::kPatience));
  EXPECT_TRUE(Control("wxlogin")["visible"].get<bool>());
  std::string settings = ReadFile(folder->Path() + "/sys.ini");
  for (const char* key : {"username", "userid", "dqtime", "wx_logo", "token"})
    EXPECT_NE(settings.find(std::string("\r\n") + key + "=\r\n"), std::string::npos) << key << " in " << settings;
  EXPECT_NE(settings.find("gamelist=900"), std::string::npos);

  ChooseFromMenu(6);
  EXPECT_EQ(program->Wait().value_or(-1), 0);
}

// The home page's OnOpenUrl hands web addresses to the browser and nothing else.
TEST_F(MainWindow, TheHomePageOpensOnlyWebAddresses) {
  RUN_IN_OWN_NAMESPACES();
  Prepare();
  const std::string record = folder->Base() + "/shell.jsonl";
  ASSERT_TRUE(Open({"PARVO_SHELL_RECORD=" + record}));
  struct Case {
    const char* url;
    bool opened;
  };
  const Case cases[] = {
      {"https://example.org/news?id=1", true}, {"HTTP://example.org/", true},
      {"file:///etc/passwd", false},           {"/usr/bin/xterm", false},
      {"javascript:alert(1)", false},          {"ftp://example.org/file", false},
      {"https://", false},                     {"", false},
      {"http://example.org/last", true},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    json reply = program->Request(
        {{"cmd", "page-call"}, {"window", "XML_MAINWND"}, {"name", "web_home"}, {"function", "OnOpenUrl"}, {"args", {c.url}}});
    ASSERT_TRUE(reply["ok"].get<bool>()) << c.url << ": " << reply.dump();
    if (c.opened) expected.push_back(c.url);
  }
  // Each call is over before its reply: the record is complete.
  std::vector<std::string> opened;
  std::istringstream lines(ReadFile(record));
  for (std::string line; std::getline(lines, line);) {
    json call = json::parse(line);
    EXPECT_EQ(call["call"], "ShellExecuteW");
    EXPECT_EQ(call["operation"], "open");
    EXPECT_GT(call["result"].get<int>(), 32) << line;
    opened.push_back(call["file"]);
  }
  EXPECT_EQ(opened, expected);
}

// Start, the heartbeat and the keep-alive on the test clock, live figures, the refused close,
// the stop with its report and cleared figures, then a remote stop of a second acceleration.
TEST_F(MainWindow, AcceleratesReportsShowsFiguresAndStops) {
  RUN_IN_OWN_NAMESPACES();
  Prepare();
  std::string frames = folder->MakeFolder("figures") + "/frames";
  WriteFile(frames, R"({"up":"7.5KB/s","down":"99.9KB/s","ms":42})" "\n");
  ASSERT_TRUE(OpenReadyToAccelerate({"PARVO_TEST_CLOCK=1", "VOZOVIRI_TRAFFIC_FRAMES=" + frames}));
  ASSERT_TRUE(StartAcceleration());
  json start = json::parse(WaitForReport(2)["text"].get<std::string>());
  EXPECT_EQ(start["gamesid"], 900);
  EXPECT_EQ(start["userid"], "10086");

  EXPECT_TRUE(testsupport::WaitUntil([&] { return ItemTexts().find("99.9KB/s") != std::string::npos; },
                                     programtest::kPatience))
      << ItemTexts();

  int seen = FramesSoFar();
  program->Request({{"cmd", "advance"}, {"ms", 30000}});
  EXPECT_TRUE(WaitForReport(0, seen).is_object()) << "the heartbeat";
  program->Request({{"cmd", "advance"}, {"ms", 90000}});
  EXPECT_TRUE(WaitForReport(4, seen).is_object()) << "the keep-alive";

  // Closing is refused while the game is accelerated.
  Click("btn_close");
  json box = program->WaitForWindow("xml_messagebox");
  ASSERT_TRUE(box.is_object());
  EXPECT_EQ(box["text"], "正在加速器...");
  EXPECT_EQ(box["caption"], "提示");
  program->Request({{"cmd", "answer"}, {"result", "IDOK"}});

  int beforeStop = FramesSoFar();
  ASSERT_TRUE(ClickItem(0, "stopConnect")["ok"].get<bool>());
  EXPECT_TRUE(WaitForReport(3, beforeStop).is_object());
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !IsAccelerated(); }, programtest::kPatience));
  EXPECT_EQ(ItemTexts().find("99.9KB/s"), std::string::npos) << "the stopped session's figures stay: " << ItemTexts();

  // No keep-alive once stopped.
  int afterStop = FramesSoFar();
  program->Request({{"cmd", "advance"}, {"ms", 120000}});
  EXPECT_TRUE(WaitForReport(4, afterStop, 1500).is_null());

  // A remote stop of a second acceleration takes the same road.
  int beforeSecond = FramesSoFar();
  ASSERT_TRUE(StartAcceleration());
  backend->Control({{"cmd", "push"}, {"frame", {{"code", 4001}, {"message", "stop"}}}});
  EXPECT_TRUE(WaitForReport(3, beforeSecond).is_object());
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !IsAccelerated(); }, programtest::kPatience));

  ChooseFromMenu(6);
  EXPECT_EQ(program->Wait().value_or(-1), 0);

  // The websocket library's lines went to the trace log at their levels, none to the terminal
  // as its own, and the ordinary stop left no error among them. (The traffic socket may still
  // try its companion once after the companion has gone: a warning, not an error.)
  std::string log = folder->Log();
  EXPECT_NE(log.find("[INFO] websocket connect: "), std::string::npos) << log;
  EXPECT_NE(log.find("[INFO] websocket disconnect: "), std::string::npos) << log;
  EXPECT_EQ(log.find("[ERROR] websocket"), std::string::npos) << log;
  for (const std::string& output : {ReadFile(folder->Base() + "/stdout.txt"), folder->Errors()})
    for (const char* channel : {"[connect]", "[disconnect]", "[frame_header]", "[error]", "[fail]"})
      EXPECT_EQ(output.find(channel), std::string::npos) << channel << " in:\n" << output;
}

TEST_F(MainWindow, SigtermDuringAnAccelerationStopsTheSessionFirst) {
  RUN_IN_OWN_NAMESPACES();
  Prepare();
  ASSERT_TRUE(OpenReadyToAccelerate());
  ASSERT_TRUE(StartAcceleration());
  program->Signal(SIGTERM);
  EXPECT_EQ(program->Wait().value_or(-1), 128 + SIGTERM);
  std::string log = folder->Log();
  EXPECT_NE(log.find("加速停止"), std::string::npos) << log;
  // The companion went with the session, and nothing started it again.
  EXPECT_FALSE(testsupport::ProcessRunning("vozoviri.exe"));
}

// SIGTERM to the program while `peer` is stopped: the run's exit status, none when the run did
// not end within a minute. The peer goes on afterwards.
std::optional<int> SigtermWhileStopped(programtest::ProgramProcess& program, pid_t peer) {
  program.Signal(SIGTERM);
  std::optional<int> status = program.Wait(std::chrono::seconds(60));
  kill(peer, SIGCONT);
  return status;
}

// A peer that freezes during the session (stopped, as a debugger stops it) holds neither the
// session's stop nor the exit: the first signal ends the run.
class FrozenPeer : public e2e::MainWindowFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(FrozenPeer, SigtermDuringTheSessionEndsTheRun) {
  RUN_IN_OWN_NAMESPACES();
  Prepare();
  ASSERT_TRUE(OpenReadyToAccelerate());
  ASSERT_TRUE(StartAcceleration());
  pid_t peer = testsupport::FindProcess(GetParam());
  ASSERT_GT(peer, 0);
  ASSERT_EQ(kill(peer, SIGSTOP), 0);
  std::optional<int> status = SigtermWhileStopped(*program, peer);
  ASSERT_TRUE(status.has_value()) << "the run did not end";
  EXPECT_EQ(*status, 128 + SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(Peers, FrozenPeer, ::testing::Values("vozoviri.exe", "parvo-backend"),
                         [](const auto& info) {
                           std::string name = info.param;
                           name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }),
                                      name.end());
                           return name;
                         });

// The driver stand-in the program started in its system root: its pid, 0 when none runs.
pid_t DriverPid(const programtest::ProgramFolder& folder) {
  std::istringstream state(ReadFile(folder.Root() + "/services/kestrix.state"));
  pid_t pid = 0;
  state >> pid;
  return pid;
}

json AskDriver(const programtest::ProgramFolder& folder, const json& request, int timeoutMs = 30000) {
  std::string reply =
      testsupport::AskUnixSocket(folder.Root() + "/devices/kestrix.control", request.dump(), timeoutMs);
  json parsed = json::parse(reply, nullptr, false);
  return parsed.is_discarded() ? json{{"ok", false}} : parsed;
}

// A driver that stops answering just as the program asks it about a game's connection (it holds
// its process-path answer, then freezes) holds neither the session's stop nor the exit: the
// question is cancelled and the run ends by the first signal.
TEST_F(MainWindow, SigtermWhileTheFrozenDriverOwesAnAnswerEndsTheRun) {
  RUN_IN_OWN_NAMESPACES();
  Prepare();
  ASSERT_TRUE(OpenReadyToAccelerate());
  ASSERT_TRUE(StartAcceleration());
  constexpr int kProcessPath = 0x220198;
  ASSERT_EQ(AskDriver(*folder, {{"cmd", "set"}, {"held-ioctls", {kProcessPath}}})["ok"], true);
  ASSERT_EQ(AskDriver(*folder, {{"cmd", "ioctls"}, {"clear", true}})["ok"], true);
  // A game's connection: the program's handler asks for the process's image path.
  std::thread game([&] {
    AskDriver(*folder, {{"cmd", "tcp-connect"}, {"pid", 4242}, {"local", "10.0.0.2:40000"},
                        {"remote", "198.18.0.1:80"}, {"timeout", 1000}});
  });
  bool asked = testsupport::WaitUntil(
      [&] {
        const json reply = AskDriver(*folder, {{"cmd", "ioctls"}});
        for (const json& control : reply["ioctls"])
          if (control["code"] == kProcessPath) return true;
        return false;
      },
      programtest::kPatience);
  game.join();
  pid_t driver = DriverPid(*folder);
  ASSERT_TRUE(asked);
  ASSERT_GT(driver, 0);
  ASSERT_EQ(kill(driver, SIGSTOP), 0);
  std::optional<int> status = SigtermWhileStopped(*program, driver);
  ASSERT_TRUE(status.has_value()) << "the run did not end";
  EXPECT_EQ(*status, 128 + SIGTERM);
  EXPECT_NE(folder->Log().find("加速停止"), std::string::npos) << folder->Log();
}

// A driver that goes away during the session would leave the game's new connections going
// straight under an accelerated item: the session ends as a failed step ends it. The log says
// why, the companion ends, the service hears the stop, the item goes back to idle with the
// session's failure message; the next acceleration starts a new driver.
TEST_F(MainWindow, ADriverKilledDuringTheSessionEndsItAndTheNextStartsANewDriver) {
  RUN_IN_OWN_NAMESPACES();
  Prepare();
  ASSERT_TRUE(OpenReadyToAccelerate());
  ASSERT_TRUE(StartAcceleration());
  const pid_t lost = DriverPid(*folder);
  ASSERT_GT(lost, 0);
  const int beforeLoss = FramesSoFar();
  ASSERT_EQ(kill(lost, SIGKILL), 0);
  waitpid(lost, nullptr, 0);  // this test is its namespace's first process, the driver's reaper
  json box = program->WaitForWindow("xml_messagebox");
  ASSERT_TRUE(box.is_object()) << folder->Log();
  EXPECT_EQ(box["caption"], "提示");
  EXPECT_EQ(box["text"], "中专启动失败");
  program->Request({{"cmd", "answer"}, {"result", "IDOK"}});
  EXPECT_FALSE(IsAccelerated());
  EXPECT_TRUE(WaitForReport(3, beforeLoss).is_object()) << "no stop report";
  EXPECT_FALSE(testsupport::ProcessRunning("vozoviri.exe"));
  const std::string log = folder->Log();
  EXPECT_NE(log.find("[ERROR] 过滤驱动的设备已结束，游戏的连接不再经过加速"), std::string::npos) << log;
  EXPECT_NE(log.find("加速停止"), std::string::npos) << log;

  ASSERT_TRUE(StartAcceleration());
  const pid_t next = DriverPid(*folder);
  EXPECT_GT(next, 0);
  EXPECT_NE(next, lost);
  ASSERT_TRUE(ClickItem(0, "stopConnect")["ok"].get<bool>());
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !IsAccelerated(); }, programtest::kPatience));
  Click("btn_close");
  EXPECT_EQ(program->Wait().value_or(-1), 0);
}

TEST_F(MainWindow, ASessionThatCannotStartShowsItsMessage) {
  RUN_IN_OWN_NAMESPACES();
  Prepare();
  std::filesystem::remove(folder->Path() + "/vozoviri.exe");
  ASSERT_TRUE(OpenReadyToAccelerate());
  json click = ClickItem(0, "onconnect");
  ASSERT_TRUE(click["ok"].get<bool>()) << click.dump() << ItemTexts();
  json box = program->WaitForWindow("xml_messagebox");
  ASSERT_TRUE(box.is_object());
  EXPECT_EQ(box["caption"], "提示");
  EXPECT_FALSE(box["text"].get<std::string>().empty());
  program->Request({{"cmd", "answer"}, {"result", "IDOK"}});
  EXPECT_FALSE(IsAccelerated());
  // The window closes: nothing is accelerated.
  Click("btn_close");
  EXPECT_EQ(program->Wait().value_or(-1), 0);
}

// While a game is accelerated a page radio changes no page; once it stops they switch again.
TEST_F(MainWindow, ThePageRadiosChangeNoPageDuringAnAcceleration) {
  RUN_IN_OWN_NAMESPACES();
  Prepare();
  ASSERT_TRUE(OpenReadyToAccelerate());
  ASSERT_TRUE(StartAcceleration());
  auto shown = [&](const char* name) { return Control(name).value("visible", false); };
  for (auto [radio, page] : {std::pair{"home_radio", "web_home"}, std::pair{"all_radio", "all_gamelist"}}) {
    ASSERT_TRUE(Click(radio)["ok"].get<bool>()) << radio;
    EXPECT_TRUE(shown("me_gamelist")) << radio;
    EXPECT_FALSE(shown(page)) << radio;
  }
  ASSERT_TRUE(ClickItem(0, "stopConnect")["ok"].get<bool>());
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !IsAccelerated(); }, programtest::kPatience));
  ASSERT_TRUE(Click("all_radio")["ok"].get<bool>());
  EXPECT_TRUE(shown("all_gamelist"));
  EXPECT_FALSE(shown("me_gamelist"));
  ChooseFromMenu(6);
  EXPECT_EQ(program->Wait().value_or(-1), 0);
}

// A server lookup the service refuses: the item is idle again and the list shows it so before
// the message is shown; idle, its button asks again.
TEST_F(MainWindow, AFailedServerLookupShowsItsMessageOverAnIdleItem) {
  RUN_IN_OWN_NAMESPACES();
  Prepare();
  for (const json& fault : {json{{"field", "ret"}, {"value", 500}}, json{{"field", "msg"}, {"value", "线路维护中"}}}) {
    json request = {{"cmd", "fault"}, {"service", "Jorvick.GetServerUserPass"}, {"kind", "set"}};
    request.update(fault);
    ASSERT_TRUE(backend->Control(request)["ok"].get<bool>()) << request.dump();
  }
  ASSERT_TRUE(OpenReadyToAccelerate());
  auto lookups = [&] {
    int count = 0;
    json hits = backend->Control({{"cmd", "hits"}})["hits"];
    for (const json& hit : hits) count += hit.value("service", "") == "Jorvick.GetServerUserPass";
    return count;
  };
  for (int press = 1; press <= 2; ++press) {
    SCOPED_TRACE(press);
    ASSERT_TRUE(ClickItem(0, "onconnect")["ok"].get<bool>());
    json box = program->WaitForWindow("xml_messagebox");
    ASSERT_TRUE(box.is_object());
    EXPECT_EQ(box["caption"], "提示");
    EXPECT_EQ(box["text"], "线路维护中");
    EXPECT_FALSE(ItemControl("ani_busy").value("visible", true)) << ItemTexts();
    EXPECT_TRUE(ItemControl("onconnect").value("visible", false)) << ItemTexts();
    program->Request({{"cmd", "answer"}, {"result", "IDOK"}});
    EXPECT_EQ(lookups(), press);
  }
  EXPECT_FALSE(IsAccelerated());
  Click("btn_close");
  EXPECT_EQ(program->Wait().value_or(-1), 0);
}

TEST_F(MainWindow, AccelerateWithoutARegionOpensTheRegionDialogAndRewritesTheCache) {
  RUN_IN_OWN_NAMESPACES();
  Prepare();
  WriteFile(folder->Path() + "/sys.ini", e2e::SignedInSettings(""));
  // Another game's region, written loosely: the program writes it back compact.
  WriteFile(folder->Path() + "/ca.data", R"([ {"gname": "其他游戏", "cats": {"id": 5, "catename": "X线路"}} ])");
  ASSERT_TRUE(Open() && ShowMyGames());
  int from = FramesSoFar();
  ASSERT_TRUE(ClickItem(0, "onconnect")["ok"].get<bool>());
  // The region dialog, when its layout is in the skin, is cancelled; either way the unchanged map
  // is written again, and nothing starts.
  auto rewritten = [&] { return ReadFile(folder->Path() + "/ca.data").find(' ') == std::string::npos; };
  auto dialogOpen = [&] {
    json reply = program->Request({{"cmd", "windows"}});
    for (const json& window : reply["windows"])
      if (window["layout"] == "xml_are") return true;
    return false;
  };
  ASSERT_TRUE(testsupport::WaitUntil([&] { return rewritten() || dialogOpen(); }, programtest::kPatience))
      << program->Request({{"cmd", "windows"}}).dump();
  if (dialogOpen()) {
    ASSERT_TRUE(program->Request({{"cmd", "click"}, {"window", "xml_are"}, {"name", "btn_close"}})["ok"].get<bool>());
  }
  ASSERT_TRUE(testsupport::WaitUntil(rewritten, programtest::kPatience));
  EXPECT_EQ(ReadFile(folder->Path() + "/ca.data"), R"([{"cats":{"catename":"X线路","id":5},"gname":"其他游戏"}])");
  EXPECT_TRUE(WaitForReport(2, from, 1500).is_null());
  EXPECT_FALSE(IsAccelerated());
}

}  // namespace
