// The waits on a child give up at their deadline: the child and what it started are killed and
// the test fails, naming the command, instead of hanging until the test's time limit.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using testsupport::ChildProcess;
using testsupport::TempFolder;

// Ignores SIGTERM, as does the sleep it starts in its group, and prints that sleep's id.
const std::vector<std::string> kStubborn = {"sh", "-c", "trap '' TERM; sleep 120 & echo $!; wait"};
const std::string kStubbornLine = "sh -c trap '' TERM; sleep 120 & echo $!; wait";
// Long enough for the shell to start and print even on a busy machine.
constexpr std::chrono::seconds kShortPatience{3};
const std::string kNamedFailure = kStubbornLine + " did not end within 3 s";

// Gone, or ended and waiting to be reaped by whoever it was left to.
bool Ended(pid_t pid) {
  std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
}

struct Waited {
  int exitCode = -1;
  std::string output;  // the id of the sleep it started
};

TEST(ChildDeadline, AWaitPastItsDeadlineKillsTheGroupAndFailsNamingTheCommand) {
  struct Case {
    const char* name;
    std::function<Waited(const TempFolder&)> wait;
  } cases[] = {
      {"Stop of a child that ignores the signal",
       [](const TempFolder& folder) {
         ChildProcess child(kStubborn, folder.Path());
         // Its trap is set once it has printed.
         EXPECT_TRUE(testsupport::WaitUntil([&] { return !child.Output().empty(); }));
         Waited waited;
         EXPECT_NONFATAL_FAILURE(waited.exitCode = child.Stop(SIGTERM, kShortPatience), kNamedFailure);
         waited.output = child.Output();
         return waited;
       }},
      {"Wait for a child that does not end",
       [](const TempFolder& folder) {
         ChildProcess child(kStubborn, folder.Path());
         Waited waited;
         EXPECT_NONFATAL_FAILURE(waited.exitCode = child.Wait(kShortPatience), kNamedFailure);
         waited.output = child.Output();
         return waited;
       }},
      {"Run of a command that does not end",
       [](const TempFolder& folder) {
         testsupport::RunResult result;
         EXPECT_NONFATAL_FAILURE(result = testsupport::Run(kStubborn, folder.Path(), {}, kShortPatience),
                                 kNamedFailure);
         return Waited{result.exitCode, result.output};
       }},
      {"ReapChild of a child of the test's own",
       [](const TempFolder& folder) {
         pid_t pid = testsupport::Spawn(kStubborn, folder.Path(), testsupport::Environment(), folder / "out",
                                        folder / "err", true);
         EXPECT_GT(pid, 0);
         Waited waited;
         EXPECT_NONFATAL_FAILURE(waited.exitCode = testsupport::ReapChild(pid, "the stubborn shell", kShortPatience),
                                 "the stubborn shell did not end within 3 s");
         waited.output = testsupport::ReadFile(folder / "out");
         return waited;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder("parvo-deadline");
    auto start = std::chrono::steady_clock::now();
    Waited waited = c.wait(folder);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(waited.exitCode, 128 + SIGKILL);
    // Given up at its own deadline, far from the default ones.
    EXPECT_GE(took, kShortPatience);
    EXPECT_LT(took, testsupport::kStopPatience);
    pid_t started = static_cast<pid_t>(std::atoi(waited.output.c_str()));
    ASSERT_GT(started, 0) << waited.output;
    EXPECT_TRUE(testsupport::WaitUntil([&] { return Ended(started); })) << "what it started lives on";
  }
}

TEST(ChildDeadline, AChildThatEndsInTimeIsNoFailure) {
  TempFolder folder("parvo-deadline");
  ChildProcess child({"sleep", "120"}, folder.Path());
  EXPECT_EQ(child.Stop(SIGTERM, testsupport::kStopPatience), 128 + SIGTERM);
  EXPECT_EQ(testsupport::Run({"sh", "-c", "exit 3"}, folder.Path()).exitCode, 3);
}

}  // namespace
