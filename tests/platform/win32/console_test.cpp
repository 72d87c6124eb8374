// Console control handlers over SIGINT and SIGTERM.
#include <signal.h>

#include <atomic>

#include <gtest/gtest.h>
#include <windows.h>

#include "test_support.h"

namespace {

std::atomic<int> g_older{-1};
std::atomic<int> g_newer{-1};
std::atomic<bool> g_newerHandles{false};

BOOL Older(DWORD type) {
  g_older = static_cast<int>(type);
  return TRUE;
}
BOOL Newer(DWORD type) {
  g_newer = static_cast<int>(type);
  return g_newerHandles.load();
}

// The newest handler hears first; one that returns FALSE passes the event on.
TEST(ConsoleControl, SignalsReachTheHandlersNewestFirst) {
  ASSERT_TRUE(SetConsoleCtrlHandler(Older, TRUE));
  ASSERT_TRUE(SetConsoleCtrlHandler(Newer, TRUE));
  raise(SIGINT);
  ASSERT_TRUE(testsupport::WaitUntil([] { return g_older == CTRL_C_EVENT; }));
  EXPECT_EQ(g_newer, CTRL_C_EVENT);

  g_older = g_newer = -1;
  g_newerHandles = true;
  raise(SIGTERM);
  ASSERT_TRUE(testsupport::WaitUntil([] { return g_newer == CTRL_CLOSE_EVENT; }));
  EXPECT_EQ(g_older, -1);  // handled by the newer one
  g_newerHandles = false;
  // A removed handler hears nothing more.
  ASSERT_TRUE(SetConsoleCtrlHandler(Newer, FALSE));
  EXPECT_FALSE(SetConsoleCtrlHandler(Newer, FALSE));
  g_newer = -1;
  raise(SIGTERM);
  ASSERT_TRUE(testsupport::WaitUntil([] { return g_older == CTRL_CLOSE_EVENT; }));
  EXPECT_EQ(g_newer, -1);
}

}  // namespace
