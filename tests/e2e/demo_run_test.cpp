// `./scripts/run --demo` end to end, headless, from a program folder laid out already: the
// backend stand-in on its default port, the program, and the demo's walk along the main road
// with each step printed. The demo ends processes by name and takes the fixed ports, so the run
// has a PID and network namespace of its own.

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program/ProgramRun.h"

namespace {

TEST(DemoRun, WalksTheMainRoadPrintingEachStepAndEndsWithZero) {
  RUN_IN_OWN_NAMESPACES();
  programtest::ProgramFolder folder;
  auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = entries();
  testsupport::RunResult run =
      testsupport::Run({"env", "-u", "DISPLAY", "PARVO_PROGRAM_FOLDER=" + folder.Path(), "PARVO_SYSROOT=" + folder.Root(),
                        PARVO_SOURCE_DIR "/scripts/run", "--demo"},
                       folder.Base());
  EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  // The steps, in the order the demo takes them.
  const std::vector<std::string> steps = {
      "the main window is open",
      "sign-in: phone 13800138000, asking for a code",
      "signed in as 13800138000 (2027-12-31 23:59:59)",
      "the all-games page opens on its first category, ",
      "searched for \"curl\": 连接测试(curl) is tile",
      "added 连接测试(curl) to my games",
      "regions: 本机线路",
      "region picked: 本机线路\n",
      "accelerating: looking up the server",
      "] accelerated\n",
      "traffic: downloading through the companion's SOCKS port",
      "] stopped\n",
      "] signed out\n",
      "] leaving\n",
  };
  size_t at = 0;
  for (const std::string& step : steps) {
    size_t found = run.output.find(step, at);
    EXPECT_NE(found, std::string::npos) << "no \"" << step << "\" after what came before in:\n" << run.output;
    if (found != std::string::npos) at = found + step.size();
  }
  // Real traffic of the game went through the companion, and the item showed its figures.
  long fetched = 0;
  bool figures = false;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, std::regex(R"(\((\d+) bytes fetched)")))
      fetched = std::max(fetched, std::stol(match[1]));
    figures = figures || std::regex_search(line, std::regex(R"(dow: [0-9.]*[1-9][0-9.]*[KMG]?B/s)"));
  }
  EXPECT_GT(fetched, 0) << run.output;
  EXPECT_TRUE(figures) << run.output;
  EXPECT_EQ(run.output.find("the demo stopped"), std::string::npos) << run.output;
  // The terminal holds the demo's own lines and nothing the program or its companion printed.
  std::istringstream shown(run.output);
  for (std::string line; std::getline(shown, line);) {
    EXPECT_TRUE(std::regex_search(line, std::regex(R"(^\[\d\d:\d\d:\d\d\] )"))) << "not a demo line: " << line;
  }
  // The program folder is as the demo found it: no settings, caches or log of the demo's run.
  EXPECT_EQ(entries(), before);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/sys.ini"));
  EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/ca.data"));
  // The driver stand-in the program started for the acceleration ended with the run.
  EXPECT_FALSE(testsupport::ProcessRunning("kestrixd"));
}

}  // namespace
