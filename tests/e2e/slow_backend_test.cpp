// A backend that stalls, drips or swells its replies, through the real program: closing the
// loading window or a stop signal ends the run while a request is under way, a start meanwhile
// opens its own loading window, a reply too slow or too large ends in the network-error
// message, and an icon that drips does not hold the start.
#include <signal.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend_fixture.h"
#include "program/ProgramRun.h"

namespace {

using nlohmann::json;
using programtest::ProgramFolder;
using programtest::ProgramProcess;

// Sets keys of the program folder's Config/service.ini ("Key=value"), keeping its other lines.
void SetServiceLimits(const ProgramFolder& folder, const std::vector<std::string>& settings) {
  const std::string path = folder.Path() + "/Config/service.ini";
  std::istringstream lines(testsupport::ReadFile(path));
  std::string ini;
  for (std::string line; std::getline(lines, line);) {
    bool replaced = std::any_of(settings.begin(), settings.end(), [&](const std::string& setting) {
      return line.rfind(setting.substr(0, setting.find('=') + 1), 0) == 0;
    });
    if (!replaced) ini += line + "\n";
  }
  for (const std::string& setting : settings) ini += setting + "\n";
  testsupport::WriteFile(path, ini);
}

// Nothing but the end of the run ends a request: no deadline or floor comes within the test.
const std::vector<std::string> kPatientLimits = {"ApiTimeoutSeconds=600", "DownloadTimeoutSeconds=600",
                                                 "LowSpeedTimeSeconds=600"};

ProgramProcess& StartAgainst(ProgramFolder& folder, const backend_test::BackendStandin& backend) {
  return folder.Start(
      {true, "", {"PARVO_API_BASE_URL=" + backend.BaseUrl(), "PARVO_ACC_SOCKET_URL=" + backend.AccUrl()}, ""});
}

bool AddFault(const backend_test::BackendStandin& backend, json fault) {
  fault["cmd"] = "fault";
  return backend.Control(fault).value("ok", false);
}

TEST(SlowBackend, ACloseOrAStopSignalEndsTheRunWhileAReplyIsUnderWay) {
  struct Case {
    const char* what;
    json fault;
    json hit;    // the request under way when the run is ended
    int signal;  // 0: the loading window's close button
  };
  const Case cases[] = {
      {"the update check stalls, the window is closed",
       {{"service", "Client.appupdate"}, {"kind", "delay"}, {"ms", 600000}},
       {{"service", "Client.appupdate"}},
       0},
      {"the catalogue drips, SIGTERM", {{"service", "Jorvick.GetData"}, {"kind", "drip"}}, {{"service", "Jorvick.GetData"}},
       SIGTERM},
      {"an icon drips, the window is closed",
       {{"service", "icons"}, {"kind", "drip"}, {"match", "game_1001"}},
       {{"path", "/icons/game_1001.png"}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramFolder folder;
    SetServiceLimits(folder, kPatientLimits);
    backend_test::BackendStandin backend;
    ASSERT_TRUE(backend.Running());
    ASSERT_TRUE(AddFault(backend, c.fault));
    ProgramProcess& first = StartAgainst(folder, backend);
    ASSERT_TRUE(first.Connect());
    ASSERT_TRUE(backend.Control({{"cmd", "wait-hit"}, {"match", c.hit}, {"timeout", 30000}}).value("ok", false));
    if (c.signal != 0) {
      first.Signal(c.signal);
      EXPECT_EQ(first.Wait(), 128 + c.signal) << folder.Log();
      continue;
    }
    ASSERT_TRUE(first.Request({{"cmd", "click"}, {"window", "XML_Loading"}, {"name", "btn_close"}}).value("ok", false));
    // Once its window is gone, a new start is the only instance, while this run still ends.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return folder.Log().find("shutdown: abort the transfers in flight") != std::string::npos; },
        programtest::kPatience));
    ProgramProcess& second = folder.Start();
    ASSERT_TRUE(second.Connect());
    EXPECT_TRUE(second.SettleLoadingWindow());
    EXPECT_EQ(first.Wait(), 0) << folder.Log();
    second.Request({{"cmd", "click"}, {"window", "XML_Loading"}, {"name", "btn_close"}});
    EXPECT_EQ(second.Wait(), 0);
  }
}

TEST(SlowBackend, AReplyTooSlowOrTooLargeEndsInTheNetworkErrorMessage) {
  struct Case {
    const char* what;
    std::vector<std::string> limits;
    json fault;
    const char* message;
  };
  const Case cases[] = {
      {"the catalogue drips past its deadline",
       {"ApiTimeoutSeconds=2", "LowSpeedTimeSeconds=600"},
       {{"service", "Jorvick.GetData"}, {"kind", "drip"}},
       "数据为空,检查网络"},
      {"the catalogue decodes past 16 MiB",
       kPatientLimits,
       {{"service", "Jorvick.GetData"}, {"kind", "huge-gzip"}, {"bytes", 64 << 20}},
       "数据为空,检查网络"},
      {"the update check declares more than 16 MiB",
       kPatientLimits,
       {{"service", "Client.appupdate"}, {"kind", "declared-length"}, {"bytes", 32 << 20}},
       "网络错误"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramFolder folder;
    SetServiceLimits(folder, c.limits);
    backend_test::BackendStandin backend;
    ASSERT_TRUE(backend.Running());
    ASSERT_TRUE(AddFault(backend, c.fault));
    ProgramProcess& program = StartAgainst(folder, backend);
    ASSERT_TRUE(program.Connect());
    json box = program.AnswerBox("更新提示");
    ASSERT_TRUE(box.is_object()) << folder.Log();
    EXPECT_EQ(box["text"], c.message);
    program.Kill();
  }
}

TEST(SlowBackend, AnIconThatDripsDoesNotHoldTheStart) {
  RUN_IN_OWN_NAMESPACES();  // the main window opens
  ProgramFolder folder;
  SetServiceLimits(folder, {"DownloadTimeoutSeconds=2", "LowSpeedTimeSeconds=600"});
  backend_test::BackendStandin backend;
  ASSERT_TRUE(backend.Running());
  ASSERT_TRUE(AddFault(backend, {{"service", "icons"}, {"kind", "drip"}, {"match", "game_1001"}}));
  ProgramProcess& program = StartAgainst(folder, backend);
  ASSERT_TRUE(program.Connect());
  EXPECT_TRUE(program.WaitForWindow("XML_MAINWND").is_object()) << folder.Log();
  EXPECT_NE(folder.Log().find("icon of game 1001: no reply: Operation timed out"), std::string::npos);
}

}  // namespace
