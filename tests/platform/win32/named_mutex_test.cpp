/*
 * Tests named mutexes and win32::InstanceChannel across threads and processes. The fixture points
 * PARVO_SYSROOT at a fresh temporary folder for each test. Holder spawns the NAMED_MUTEX_HOLDER
 * program with a mutex name, reads its one-line answer ('created' or 'exists') and keeps the write
 * end of its standard input. Closing that pipe lets the holder end. Tests compare what this
 * process sees while the holder runs and after it ends, by release or by SIGKILL.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <windows.h>

#include "test_support.h"
#include "win32/instance_channel.h"

// The environment handed to posix_spawn, so the holder sees this test's PARVO_SYSROOT.
extern char** environ;

namespace {

// Every test gets a system root of its own, so it meets no mutex of another run.
class NamedMutex : public ::testing::Test {
 protected:
  void SetUp() override { setenv("PARVO_SYSROOT", root_.c_str(), 1); }
  void TearDown() override { unsetenv("PARVO_SYSROOT"); }
  testsupport::TempFolder temporary_{"parvo-mutex"};
  // Initialized after temporary_ by declaration order, so the folder exists when its path is read.
  std::string root_ = temporary_.Path();
};

// A holder process: its answer line, and the pipe whose closing lets it end.
struct Holder {
  // Stays 0 when the pipes or the spawn failed; tests check it before going on.
  pid_t pid = 0;
  int input = -1;
  std::string answer;

  static Holder Start(const std::string& name) {
    Holder holder;
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return holder;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    // The child keeps only its own pipe ends, as stdin and stdout.
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    const char* path = NAMED_MUTEX_HOLDER;
    char* argv[] = {const_cast<char*>(path), const_cast<char*>(name.c_str()), nullptr};
    if (posix_spawn(&holder.pid, path, &actions, nullptr, argv, environ) != 0) holder.pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copies of the child's ends closed, the read below stops at end of file if
    // the child dies or never started, leaving answer short.
    close(toChild[0]);
    close(fromChild[1]);
    holder.input = toChild[1];
    char c;
    while (read(fromChild[0], &c, 1) == 1 && c != '\n') holder.answer += c;
    close(fromChild[0]);
    return holder;
  }
  // Ends it as a crash would, without a chance to clean up.
  void Kill() {
    // SIGKILL gives the holder no chance to clean up; waitpid reaps it before its pipe is closed.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(input);
  }
  void Release() {
    // Closing stdin tells the holder to end; ReapChild then waits for it.
    close(input);
    testsupport::ReapChild(pid, "the mutex holder " NAMED_MUTEX_HOLDER);
  }
};

TEST_F(NamedMutex, TheFirstCreatorOwnsItAndEveryLaterOpenMeetsTheSameOne) {
  HANDLE first = CreateMutexW(nullptr, TRUE, u"{one}");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  HANDLE second = CreateMutexW(nullptr, TRUE, u"{one}");
  ASSERT_NE(second, nullptr);
  // A second create on the name gets a new handle to the same mutex, with ERROR_ALREADY_EXISTS.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_NE(first, second);

  // Ownership is the creating thread's, whichever handle names the mutex.
  BOOL releasedElsewhere = TRUE;
  DWORD error = 0;
  std::thread([&] {
    releasedElsewhere = ReleaseMutex(second);
    error = GetLastError();
  }).join();
  EXPECT_FALSE(releasedElsewhere);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_OWNER));
  EXPECT_TRUE(ReleaseMutex(second));
  // The ownership count was one, so after the release above neither handle has anything left to
  // release.
  EXPECT_FALSE(ReleaseMutex(first));  // the second open was granted no ownership of its own

  // Released, the mutex can be waited for by another thread, which then owns it.
  DWORD waited = WAIT_FAILED;
  BOOL releasedByWaiter = FALSE;
  std::thread([&] {
    // A zero timeout succeeds only because the mutex is free; this thread then owns it and
    // releases it.
    waited = WaitForSingleObject(first, 0);
    releasedByWaiter = ReleaseMutex(first);
  }).join();
  EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(releasedByWaiter);
  EXPECT_TRUE(CloseHandle(first));
  EXPECT_TRUE(CloseHandle(second));

  // With both handles closed the name is gone, so creating it again reports no error.
  HANDLE again = CreateMutexW(nullptr, FALSE, u"{one}");
  EXPECT_EQ(GetLastError(), 0u);
  CloseHandle(again);
}

TEST_F(NamedMutex, AnOwnedMutexKeepsOtherThreadsWaitingUntilReleased) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
  ASSERT_NE(mutex, nullptr);
  HANDLE waiting = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD first = WAIT_FAILED, second = WAIT_FAILED;
  std::thread other([&] {
    first = WaitForSingleObject(mutex, 0);
    // The event is set only after the zero-timeout wait, so the main thread releases only after
    // that wait has already timed out.
    SetEvent(waiting);
    second = WaitForSingleObject(mutex, 60000);
    ReleaseMutex(mutex);
  });
  ASSERT_EQ(WaitForSingleObject(waiting, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
  // The owner acquires again, raising the count to two; both releases below are needed before the
  // other thread's wait succeeds.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_OBJECT_0));  // recursive for the owner
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  other.join();
  EXPECT_EQ(first, static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(second, static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(mutex);
  CloseHandle(waiting);
}

TEST_F(NamedMutex, AnotherProcessHoldingTheNameIsSeenUntilItEndsHoweverItEnds) {
  struct Case {
    const char* how;
    bool crash;
  };
  for (const Case& c : {Case{"ends", false}, Case{"is killed", true}}) {
    SCOPED_TRACE(c.how);
    Holder holder = Holder::Start("{3558C2CB-F38C-4F13-AAC6-711836BDA48A}");
    ASSERT_GT(holder.pid, 0);
    ASSERT_EQ(holder.answer, "created");
    HANDLE mine = CreateMutexW(nullptr, TRUE, u"{3558C2CB-F38C-4F13-AAC6-711836BDA48A}");
    ASSERT_NE(mine, nullptr);
    // The holder's mutex is met: the create succeeds with ERROR_ALREADY_EXISTS but grants no
    // ownership, so the release fails.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(ReleaseMutex(mine));
    CloseHandle(mine);

    if (c.crash) holder.Kill();
    else holder.Release();
    // Whether the holder ended in order or was killed, the name is free again.
    mine = CreateMutexW(nullptr, TRUE, u"{3558C2CB-F38C-4F13-AAC6-711836BDA48A}");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(GetLastError(), 0u);

    // And now this process is the holder another one meets.
    Holder later = Holder::Start("{3558C2CB-F38C-4F13-AAC6-711836BDA48A}");
    EXPECT_EQ(later.answer, "exists");
    later.Release();
    CloseHandle(mine);
  }
}

TEST_F(NamedMutex, NamesAreSeparateAcrossSystemRootsAndKeepTheirSeparatorsApart) {
  Holder holder = Holder::Start("Local\\app");
  ASSERT_EQ(holder.answer, "created");
  // A slash, a percent-escaped separator and a lower-case prefix each name a mutex apart from the
  // holder's 'Local\\app'.
  for (const char16_t* other : {u"Local/app", u"Local%5Capp", u"local\\app"}) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, other);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    CloseHandle(mutex);
  }
  std::string otherRoot = root_ + "/other";
  // The holder runs under root_; under another system root the same name is new.
  setenv("PARVO_SYSROOT", otherRoot.c_str(), 1);
  HANDLE elsewhere = CreateMutexW(nullptr, FALSE, u"Local\\app");
  ASSERT_NE(elsewhere, nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  CloseHandle(elsewhere);
  holder.Release();

  // The user's folder of named objects is private.
  struct stat info {};
  // Named objects live under objects/<effective uid> in the system root, with mode 0700.
  ASSERT_EQ(stat((root_ + "/objects/" + std::to_string(geteuid())).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(NamedMutex, TheChannelCarriesOneRequestAndItsReplyToTheListener) {
  win32::InstanceChannel channel;
  // The listener answers each request with 're:' put in front of it.
  ASSERT_TRUE(channel.Listen(u"{two}", [](const std::string& request) { return "re:" + request; }));
  std::string reply;
  EXPECT_TRUE(win32::InstanceChannel::Request(u"{two}", "raise", 60000, reply));
  EXPECT_EQ(reply, "re:raise");
  // No listener exists under this name, and after Stop none under '{two}' either, so both requests
  // fail.
  EXPECT_FALSE(win32::InstanceChannel::Request(u"{three}", "raise", 60000, reply));
  channel.Stop();
  EXPECT_FALSE(win32::InstanceChannel::Request(u"{two}", "raise", 60000, reply));
}

// A system root (or a home it lies under) of 200 characters puts the channel far past what a
// socket address holds; the channel works all the same.
TEST_F(NamedMutex, TheChannelWorksUnderASystemRootOfAnyLength) {
  // MakeLongFolder builds a 200-character path under root_, and its length is checked before use.
  std::string longRoot = testsupport::MakeLongFolder(root_, 200);
  ASSERT_EQ(longRoot.size(), 200u);
  setenv("PARVO_SYSROOT", longRoot.c_str(), 1);
  win32::InstanceChannel channel;
  ASSERT_TRUE(channel.Listen(u"{3558C2CB-F38C-4F13-AAC6-711836BDA48A}",
                             [](const std::string& request) { return "re:" + request; }));
  std::string reply;
  EXPECT_TRUE(win32::InstanceChannel::Request(u"{3558C2CB-F38C-4F13-AAC6-711836BDA48A}", "raise", 60000, reply));
  EXPECT_EQ(reply, "re:raise");
  channel.Stop();
}

TEST_F(NamedMutex, ARequestGivesUpWhenTheListenerDoesNotAnswerInTime) {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  win32::InstanceChannel channel;
  ASSERT_TRUE(channel.Listen(u"{slow}", [&](const std::string&) {
    WaitForSingleObject(release, 60000);
    return std::string("late");
  }));
  std::string reply;
  // The handler blocks, so a request allowed 100 ms fails instead of waiting for 'late'.
  EXPECT_FALSE(win32::InstanceChannel::Request(u"{slow}", "raise", 100, reply));
  // Set before Stop, so the blocked handler returns instead of waiting out its 60 seconds.
  SetEvent(release);
  channel.Stop();
  CloseHandle(release);
}

}  // namespace
