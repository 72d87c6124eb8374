// The program raises its descriptor limit at start; here in a child process, whose limit the
// test may lower without touching its own.
#include "win32/handle_limit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <functional>
#include <string>

#include "test_support.h"

namespace {

// Runs `body` in a forked child with its soft limit at 256; the child's exit status, 0 when
// every step held, else the number of the step that failed.
int InChildWithSoftLimit256(const std::function<int(const rlimit& lowered)>& body) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < 512) _exit(2);
    limit.rlim_cur = 256;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(3);
    _exit(body(limit));
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(HandleLimit, TheSoftLimitRisesToTheHardLimit) {
  EXPECT_EQ(InChildWithSoftLimit256([](const rlimit& lowered) {
              if (!win32::RaiseHandleLimit()) return 4;
              rlimit raised{};
              getrlimit(RLIMIT_NOFILE, &raised);
              if (raised.rlim_cur != lowered.rlim_max) return 5;
              return win32::RaiseHandleLimit() ? 0 : 6;  // already at the hard limit
            }),
            0);
}

// A game that waits with select() breaks past 1 024 descriptors: what the program starts gets
// the soft limit the program started with, while the program keeps the raised one.
TEST(HandleLimit, AStartedProgramGetsTheSoftLimitThatThisProcessStartedWith) {
  testsupport::TempFolder folder("parvo-limit");
  const std::string out = folder / "limit";
  EXPECT_EQ(InChildWithSoftLimit256([&out](const rlimit& lowered) {
              if (!win32::RaiseHandleLimit()) return 4;
              std::string line = "sh -c \"ulimit -Sn > " + out + "\"";
              std::u16string wide(line.begin(), line.end());
              PROCESS_INFORMATION information{};
              STARTUPINFOW startup{};
              startup.cb = sizeof startup;
              if (!CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                  &information))
                return 5;
              if (WaitForSingleObject(information.hProcess, 30000) != WAIT_OBJECT_0) return 6;
              CloseHandle(information.hThread);
              CloseHandle(information.hProcess);
              if (testsupport::ReadFile(out) != "256\n") return 7;
              rlimit own{};
              getrlimit(RLIMIT_NOFILE, &own);
              return own.rlim_cur == lowered.rlim_max ? 0 : 8;
            }),
            0);
}

}  // namespace
