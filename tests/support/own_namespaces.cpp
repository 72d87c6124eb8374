#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>

#include "test_support.h"

namespace testsupport {

namespace {
constexpr const char* kInsideVariable = "PARVO_TEST_IN_OWN_NAMESPACES";
// For the next run only.
bool g_showOutput = false;
}

bool InsideOwnNamespaces() {
  const char* inside = std::getenv(kInsideVariable);
  return inside && std::string(inside) == "1";
}

void RunTestInOwnNamespaces(const std::string& programFolder) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  char self[4096] = {};
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  std::string executable(self, static_cast<size_t>(length));
  TempFolder folder("parvo-namespaces");
  if (!programFolder.empty()) {
    std::string copy = folder / "program";
    std::filesystem::copy(programFolder, copy, std::filesystem::copy_options::recursive);
    std::string own = copy + "/" + std::filesystem::path(executable).filename().string();
    CopyExecutable(executable, own);
    executable = own;
  }
  // Tests running at once in other namespaces share the file system: each one's temporary files,
  // the program's among them, go to a folder of its own.
  std::string temp = folder / "temp";
  std::filesystem::create_directory(temp);
  // A test killed for its time must not leave its namespaces running: unshare dies with this
  // process, and the namespaces' first process, with all the rest, dies with unshare.
  RunResult result = Run(DyingWithItsStarter({"unshare", "--kill-child", "-n", "-p", "--mount-proc", "sh", "-c",
                                              "ip link set lo up && exec \"$@\"", "sh", executable, filter}),
                         folder.Path(), {std::string(kInsideVariable) + "=1", "TMPDIR=" + temp},
                         kOwnNamespacesPatience);
  if (std::exchange(g_showOutput, false) && result.exitCode == 0) std::cout << result.output << std::flush;
  EXPECT_EQ(result.exitCode, 0) << "in its own namespaces the test said:\n" << result.output << result.errors;
  // A filter that matched nothing would pass as well.
  EXPECT_NE(result.output.find("[==========] 1 test from 1 test suite ran."), std::string::npos) << result.output;
}

void ShowOutputOfOwnNamespaces() { g_showOutput = true; }

}  // namespace testsupport
