// What the tests that run an acceleration session share; they run from a copy of the program
// folder.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "CApp.h"
#include "EventGameConnectFinish.h"
#include "kestrixd_fixture.h"
#include "soui/SMessageLoop.h"
#include "test_support.h"

namespace sessiontest {

using testsupport::ReadFile;
using testsupport::TempFolder;

inline std::string ProgramFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

// A window's event map, recording the session's results.
class ResultRecorder : public SOUI::TAutoEventMapReg<ResultRecorder> {
 public:
  BOOL HandleEvent(SOUI::EventArgs* args) {
    if (args->GetID() != EventGameConnectFinish::EventID || !args->IsClass(EventGameConnectFinish::GetClassName()))
      return FALSE;
    auto* event = static_cast<EventGameConnectFinish*>(args);
    results.emplace_back(event->code, event->message);
    args->bubbleUp = FALSE;
    return TRUE;
  }
  std::vector<std::pair<int, std::string>> results;
};

// The session's outside: the application state with a server and a game, the notify centre
// with a window that records the results, a system root and a temporary folder of the test's
// own.
class SessionRig {
 public:
  explicit SessionRig(const std::string& processNames = "game.exe") {
    setenv("TMPDIR", temp.Path().c_str(), 1);
    app.SetServerAddress("203.0.113.7");
    app.SetServerPort("4433");
    GameInfo game;
    game.processNames = processNames;
    app.SetCurrentGame(game);
  }
  ~SessionRig() { unsetenv("TMPDIR"); }
  // Runs the UI thread's loop until that many results have arrived.
  bool WaitForResults(size_t count, std::chrono::seconds timeout = std::chrono::seconds(20)) {
    return SOUI::SMessageLoop::ForCurrentThread().RunUntil([&] { return results.size() >= count; }, timeout);
  }
  std::string ConfigPath() const { return temp / ("parvo-" + std::to_string(geteuid())) + "/vozoviri.json"; }
  std::string Config() const { return ReadFile(ConfigPath()); }

  TempFolder temp{"session-tmp"};
  kestrixd_test::TempSystemRoot root;
  SOUI::SNotifyCenter center;
  CApp app;
  ResultRecorder recorder;
  std::vector<std::pair<int, std::string>>& results = recorder.results;
};

}  // namespace sessiontest
