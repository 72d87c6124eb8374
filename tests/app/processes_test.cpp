#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "ProcessUtils.h"
#include "test_support.h"

extern char** environ;

namespace {

using testsupport::TempFolder;

// A copy of sleep under a name no other process on the machine has, started by this test, so
// that finding and ending it by name can only meet this test's own process.
class NamedSleeper {
 public:
  NamedSleeper(const TempFolder& folder, const std::string& name) : name_(name) {
    std::string path = folder / name;
    testsupport::CopyExecutable("/bin/sleep", path);
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("120"), nullptr};
    if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
  }
  ~NamedSleeper() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t Pid() const { return pid_; }
  // How it ended: 128 + the signal, or its exit status.
  int WaitForEnd() {
    int code = testsupport::ReapChild(pid_, name_);
    pid_ = 0;
    return code;
  }

 private:
  std::string name_;
  pid_t pid_ = 0;
};

std::string UniqueName(const char* base) { return std::string(base) + "-" + std::to_string(getpid()) + ".exe"; }

TEST(ProcessesByName, AProcessIsFoundByItsFullImageNameAndEnded) {
  TempFolder folder;
  std::string name = UniqueName("parvo-test-companion-with-a-long-name");  // beyond comm's 15 bytes
  NamedSleeper sleeper(folder, name);
  ASSERT_GT(sleeper.Pid(), 0);
  DWORD id = 0;
  ASSERT_TRUE(FindProcessByName(id, name.c_str()));
  ASSERT_EQ(id, static_cast<DWORD>(sleeper.Pid()));  // ours: the one we started
  EXPECT_TRUE(KillProcessById(id));
  EXPECT_EQ(sleeper.WaitForEnd(), 128 + SIGKILL);
  EXPECT_FALSE(FindProcessByName(id, name.c_str()));
}

TEST(ProcessesByName, CaseCountsAndMissingProcessesAreNotFound) {
  TempFolder folder;
  std::string name = UniqueName("parvo-case");
  NamedSleeper sleeper(folder, name);
  ASSERT_GT(sleeper.Pid(), 0);
  std::string upper = name;
  upper[0] = 'P';
  DWORD id = 12345;
  EXPECT_FALSE(FindProcessByName(id, upper.c_str()));
  EXPECT_FALSE(FindProcessByName(id, UniqueName("parvo-nobody").c_str()));
  EXPECT_EQ(id, 12345u);  // left as it was
}

TEST(ProcessesByName, KillingAnIdNoProcessHasFails) {
  // Ids beyond pid_max are never in use.
  EXPECT_FALSE(KillProcessById(0x7FFFFFF0u));
}

// The companions' real name, in a PID namespace of this test's own: of two processes with the
// same name only the first one found (the lower id) is ended.
TEST(ProcessesByName, OnlyTheFirstOfTwoSameNamedProcessesIsEnded) {
  if (!testsupport::CanUsePidNamespace()) GTEST_SKIP() << "needs PID namespaces (root)";
  TempFolder folder;
  testsupport::CopyExecutable("/bin/sleep", folder / "vozoviri.exe");
  testsupport::CopyExecutable(APP_TEST_CHILD, folder / "app_test_child");
  // A background job is a forked shell until its exec: both must be vozoviri.exe before the
  // search, or the first found could be the second one.
  const char* script =
      "./vozoviri.exe 60 & first=$!; ./vozoviri.exe 60 & second=$!;"
      "image=\"$(pwd -P)/vozoviri.exe\"; tries=0;"
      "until [ \"$(readlink /proc/$first/exe)\" = \"$image\" ] && [ \"$(readlink /proc/$second/exe)\" = \"$image\" ]"
      " || [ $tries -ge 3000 ]; do sleep 0.01; tries=$((tries + 1)); done;"
      "./app_test_child find-kill vozoviri.exe; ./app_test_child find-kill Vozoviri.exe;"
      "wait $first; echo first=$?; kill $second; wait $second; echo second=$?";
  auto result = testsupport::Run({"unshare", "-p", "-f", "--mount-proc", "sh", "-c", script}, folder.Path(),
                             testsupport::CrashChildEnvironment());
  EXPECT_NE(result.output.find("找到进程: vozoviri.exe\nfound=2 killed=1\n"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("not-found\n"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("first=137\n"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("second=143\n"), std::string::npos) << result.output;
}

}  // namespace
