// The program raises its descriptor limit at start; here in a child process, whose limit the
// test may lower without touching its own.
#include "win32/handle_limit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(HandleLimit, TheSoftLimitRisesToTheHardLimit) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < 512) _exit(2);
    limit.rlim_cur = 256;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(3);
    if (!win32::RaiseHandleLimit()) _exit(4);
    rlimit raised{};
    getrlimit(RLIMIT_NOFILE, &raised);
    if (raised.rlim_cur != limit.rlim_max) _exit(5);
    _exit(win32::RaiseHandleLimit() ? 0 : 6);  // already at the hard limit
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
