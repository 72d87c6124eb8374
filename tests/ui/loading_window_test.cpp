#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CTransitions.h"
#include "backend_fixture.h"
#include "program/ProgramRun.h"
#include "screen_support.h"
#include "ui_test_support.h"

namespace {

using nlohmann::json;
using programtest::ProgramFolder;
using programtest::ProgramProcess;

// The services the program asked the backend for, in order.
std::vector<std::string> ServicesAsked(const backend_test::BackendStandin& backend) {
  std::vector<std::string> services;
  json reply = backend.Control({{"cmd", "hits"}});
  for (const json& hit : reply["hits"])
    if (hit.value("service", "") != "") services.push_back(hit["service"]);
  return services;
}

// Parses the record as one JSON object per line. A line that is not JSON makes json::parse throw,
// which fails the test; a record with no lines gives an empty vector.
std::vector<json> ShellRecord(const std::string& path) {
  std::vector<json> lines;
  std::istringstream text(testsupport::ReadFile(path));
  for (std::string line; std::getline(text, line);) lines.push_back(json::parse(line));
  return lines;
}

// update merges more into the base command and overwrites keys of the same name, so
// Fault("Jorvick.GetData", "delay", {{"ms", 2000}}) gives one object holding cmd, service, kind
// and ms.
json Fault(const std::string& service, const std::string& kind, json more = json::object()) {
  json fault = {{"cmd", "fault"}, {"service", service}, {"kind", kind}};
  fault.update(more);
  return fault;
}

// A newer version on the service, with its message and whether it must be installed.
std::vector<json> NewerVersion(const std::string& force) {
  // The three set faults replace fields of the update reply. The cases below expect force "1" to
  // give a box with only IDOK, and "0" a box with IDOK and IDCANCEL.
  return {Fault("Client.appupdate", "set", {{"field", "data.appversion"}, {"value", "9.9"}}),
          Fault("Client.appupdate", "set", {{"field", "data.appforce"}, {"value", force}}),
          Fault("Client.appupdate", "set", {{"field", "data.appmsg"}, {"value", "发现新版本 9.9"}})};
}

class LoadingWindow : public ::testing::Test {
 protected:
  // Starts the program against the test's backend, with the shell calls recorded.
  ProgramProcess& Start(const std::vector<json>& faults) {
    // Faults are loaded before the program starts, so its first request already meets them. EXPECT
    // is used rather than ASSERT because gtest's ASSERT macros only compile in functions returning
    // void, and this one returns a reference.
    for (const json& fault : faults) EXPECT_TRUE(backend_.Control(fault)["ok"].get<bool>()) << fault.dump();
    ProgramProcess& program = folder_.Start({true, "", {"PARVO_API_BASE_URL=" + backend_.BaseUrl(),
                                                        "PARVO_ACC_SOCKET_URL=" + backend_.AccUrl(),
                                                        "PARVO_SHELL_RECORD=" + record_},
                                             ""});
    EXPECT_TRUE(program.Connect());
    EXPECT_TRUE(program.WaitForWindow("XML_Loading").is_object());
    return program;
  }
  std::string DownloadUrl() const { return backend_.BaseUrl() + "download/parvo-setup.exe"; }

  backend_test::BackendStandin backend_;
  ProgramFolder folder_;
  // Built from folder_, so folder_ must stay declared above it: members are initialised in
  // declaration order.
  std::string record_ = folder_.Base() + "/shell.jsonl";
};

TEST_F(LoadingWindow, AnUpdateEndsTheRunWithTheDownloadOpenedUnlessAnOptionalOneIsDeclined) {
  struct Case {
    const char* what;
    std::vector<json> faults;
    std::string text;
    json buttons;
    std::string answer;
    bool opensDownload;
  };
  const Case cases[] = {
      {"optional update accepted", NewerVersion("0"), "发现新版本 9.9", {"IDOK", "IDCANCEL"}, "IDOK", true},
      {"optional update declined", NewerVersion("0"), "发现新版本 9.9", {"IDOK", "IDCANCEL"}, "IDCANCEL", false},
      {"forced update", NewerVersion("1"), "发现新版本 9.9", {"IDOK"}, "IDOK", true},
      {"update check failed", {Fault("Client.appupdate", "status")}, "网络错误", {"IDOK"}, "IDOK", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Faults and the hit log are cleared, and the old record removed, before each case. This way
    // the expected services and shell calls belong to this case alone.
    backend_.Control({{"cmd", "clear-faults"}});
    backend_.Control({{"cmd", "hits"}, {"clear", true}});
    std::filesystem::remove(record_);
    ProgramProcess& program = Start(c.faults);
    json box = program.AnswerBox("更新提示", c.answer);
    ASSERT_TRUE(box.is_object());
    EXPECT_EQ(box["text"], c.text);
    EXPECT_EQ(box["buttons"], c.buttons);
    bool declined = c.answer == "IDCANCEL";
    // Declined, the catalogue is asked for as if there were no update; it loads, and the
    // loading window closes by itself.
    EXPECT_TRUE(program.WaitForWindowGone("XML_Loading"));
    program.Kill();
    std::vector<std::string> asked = ServicesAsked(backend_);
    // The update check is always asked for first. Only a declined optional update goes on to the
    // catalogue request, so an accepted, forced or failed check leaves exactly one service in the
    // log.
    std::vector<std::string> expected = {"Client.appupdate"};
    if (declined) expected.push_back("Jorvick.GetData");
    EXPECT_EQ(asked, expected);
    std::vector<json> shell = ShellRecord(record_);
    // Opening the download means exactly one recorded shell call, to the download URL; every other
    // case must leave the record empty.
    if (c.opensDownload) {
      ASSERT_EQ(shell.size(), 1u);
      EXPECT_EQ(shell[0]["call"], "ShellExecuteW");
      EXPECT_EQ(shell[0]["operation"], "open");
      EXPECT_EQ(shell[0]["file"], DownloadUrl());
      // 5 is the Win32 SW_SHOW value passed to ShellExecuteW.
      EXPECT_EQ(shell[0]["show"], 5);
      EXPECT_EQ(shell[0]["window"], false);
    } else {
      EXPECT_TRUE(shell.empty());
    }
  }
}

TEST_F(LoadingWindow, WithoutAnUpdateTheArrivingCatalogueClosesTheLoadingWindow) {
  ProgramProcess& program = Start({});
  EXPECT_TRUE(program.WaitForWindowGone("XML_Loading"));
  // With no faults, the check finds no newer version and the catalogue request follows; the log
  // line shows the start-up path itself closed the window.
  EXPECT_EQ(ServicesAsked(backend_), (std::vector<std::string>{"Client.appupdate", "Jorvick.GetData"}));
  std::string log = folder_.Log();
  EXPECT_NE(log.find("start-up: loading window closed"), std::string::npos);
  EXPECT_TRUE(ShellRecord(record_).empty());
  program.Kill();
}

TEST_F(LoadingWindow, AFailedCatalogueIsShownAndTheWindowWaitsToBeClosed) {
  // The ret-string fault makes the catalogue reply fail. The failure is reported in a box with
  // only IDOK, and after that box is answered the loading window stays visible instead of closing.
  ProgramProcess& program = Start({Fault("Jorvick.GetData", "ret-string")});
  json box = program.AnswerBox("更新提示");
  ASSERT_TRUE(box.is_object());
  EXPECT_EQ(box["buttons"], json({"IDOK"}));
  json loading = program.WaitForWindow("XML_Loading");
  ASSERT_TRUE(loading.is_object());
  EXPECT_TRUE(loading["visible"].get<bool>());
  // It no longer says it loads: only its close button is left to use.
  auto control = [&](const char* name) {
    return program.Request({{"cmd", "get"}, {"window", "XML_Loading"}, {"name", name}})["control"];
  };
  EXPECT_EQ(control("loading_text")["text"], "加载失败，请关闭后重试");
  EXPECT_EQ(control("loading_image")["visible"], false);
  // Nothing is retried.
  EXPECT_EQ(ServicesAsked(backend_), (std::vector<std::string>{"Client.appupdate", "Jorvick.GetData"}));
  // The close button ends the run with exit code 0, and the log shows the main window was never
  // reached.
  ASSERT_TRUE(program.Request({{"cmd", "click"}, {"window", "XML_Loading"}, {"name", "btn_close"}})["ok"].get<bool>());
  EXPECT_EQ(program.Wait(), 0);
  EXPECT_EQ(folder_.Log().find("start-up: main window"), std::string::npos);
}

TEST_F(LoadingWindow, AMalformedRegionCacheIsShownAndTheCatalogueStillClosesTheWindow) {
  RUN_IN_OWN_NAMESPACES();  // closing the main window ends the companions by name
  // An unparsable region cache file is written into the program folder before start, so reading it
  // fails and the parse error box appears.
  testsupport::WriteFile(folder_.Path() + "/ca.data", "no json");
  ProgramProcess& program = Start({});
  json box = program.WaitForBox("更新提示");
  ASSERT_TRUE(box.is_object());
  EXPECT_EQ(box["text"], "登录失败,解析数据失败");
  // The rest of the catalogue arrives while the box is open: the loading window closes anyway.
  EXPECT_TRUE(program.WaitForWindowGone("XML_Loading"));
  // The log line is polled rather than read once, since the window vanishing and the line being
  // written are separate events.
  EXPECT_TRUE(testsupport::WaitUntil(
      [&] { return folder_.Log().find("start-up: loading window closed") != std::string::npos; }));
  // The main window follows; its close button ends the run.
  ASSERT_TRUE(program.WaitForWindow("XML_MAINWND").is_object());
  ASSERT_TRUE(program.Request({{"cmd", "click"}, {"window", "XML_MAINWND"}, {"name", "btn_close"}})["ok"].get<bool>());
  EXPECT_EQ(program.Wait(), 0);
}

TEST_F(LoadingWindow, TheCloseButtonEndsTheRunWhileARequestIsUnderWay) {
  ProgramProcess& program = Start({Fault("Jorvick.GetData", "delay", {{"ms", 2000}})});
  ASSERT_TRUE(backend_.Control({{"cmd", "wait-hit"}, {"match", {{"service", "Jorvick.GetData"}}}})["ok"].get<bool>());
  ASSERT_TRUE(program.Request({{"cmd", "click"}, {"window", "XML_Loading"}, {"name", "btn_close"}})["ok"].get<bool>());
  EXPECT_EQ(program.Wait(), 0);
  EXPECT_EQ(folder_.Log().find("start-up: main window"), std::string::npos);
}

// On a display the loading window is on the screen before the web engine has started: its
// pages (WebKitGTK, in the page module) come with the first web view, which is the main
// window's.
TEST(LoadingWindowOnDisplay, ShowsBeforeTheWebEngineStarts) {
  uitest::XServer server;
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  ProgramFolder folder;
  ProgramProcess& program = folder.Start({true, "", {"DISPLAY=" + server.Display()}, ""});
  ASSERT_TRUE(program.Connect());
  ASSERT_TRUE(program.SettleLoadingWindow());
  uitest::ScreenWindows screen(server.Display());
  ASSERT_TRUE(screen.Opened());
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    // Find looks the window up by title and returns 0 while it is absent, so the loop retries
    // until the window exists and is viewable.
    unsigned long window = screen.Find("Parvo加速器");
    return window && screen.Viewable(window);
  })) << "the loading window is not on the screen";
  // /proc/<pid>/maps lists every file mapped into the process. A library name missing from it
  // means that library is not loaded, even though the window is already viewable.
  std::string modules = testsupport::ReadFile("/proc/" + std::to_string(program.Pid()) + "/maps");
  ASSERT_FALSE(modules.empty());
  EXPECT_EQ(modules.find("wke_webkit.so"), std::string::npos) << "the page module is loaded already";
  EXPECT_EQ(modules.find("libwebkit2gtk"), std::string::npos) << "WebKitGTK is loaded already";
}

TEST(LoadingWindowMessages, WmCloseDestroysTheWindowAndTheResultStaysMinusOne) {
  uitest::KitFixture kit;
  // Created with no parent. A fresh window's result is -1, and WM_CLOSE destroys the window
  // without setting another result, so -1 remains.
  CTransitions window;
  ASSERT_NE(window.Create(nullptr), nullptr);
  EXPECT_EQ(window.GetResult(), -1);
  window.SendMessage(WM_CLOSE, 0, 0);
  EXPECT_FALSE(window.IsWindow());
  EXPECT_EQ(window.GetResult(), -1);
}

}  // namespace
