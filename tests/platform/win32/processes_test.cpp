/*
 * Runs the layer's process calls against real children started with posix_spawn. The calls covered
 * are a process snapshot walked in ascending id order with image names and parent ids, process
 * handles that can be polled, waited on, terminated and read for an exit code, image paths in
 * drive and device form, and OpenProcess on ids no process has. Each test reaps its own children
 * with waitpid, so a killed or finished child is never left behind as a zombie.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

// Passed to posix_spawn so each child gets this process's own environment.
extern char** environ;

namespace {

// A child of this test, reaped by the test itself. posix_spawn returns once the exec is done.
pid_t Spawn(const char* path, const char* argument) {
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>(path), const_cast<char*>(argument), nullptr};
  // Returns 0 on failure, which the callers' ASSERT_GT catches; a null argument just ends argv
  // early, so /bin/false runs with no arguments at all.
  return posix_spawn(&pid, path, nullptr, nullptr, argv, environ) == 0 ? pid : 0;
}

TEST(Processes, ASnapshotListsLiveProcessesInAscendingOrderWithTheirImageNames) {
  pid_t child = Spawn("/bin/sleep", "60");
  ASSERT_GT(child, 0);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  PROCESSENTRY32W entry{};
  EXPECT_FALSE(Process32FirstW(snapshot, &entry));  // dwSize not set
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));
  entry.dwSize = sizeof entry;
  DWORD previous = 0;
  bool sawSelf = false, sawChild = false;
  // The loop ends when Process32NextW returns FALSE, and that call must leave ERROR_NO_MORE_FILES
  // as the last error, as checked after the loop.
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    // previous starts at 0, so the first id need only be positive; each later id must exceed the
    // one before, which also rules out an id listed twice.
    EXPECT_GT(entry.th32ProcessID, previous);
    previous = entry.th32ProcessID;
    if (entry.th32ProcessID == static_cast<DWORD>(getpid())) {
      sawSelf = true;
      // Only the file name is reported, with no folder.
      EXPECT_EQ(std::u16string(entry.szExeFile), u"win32_tests");
      EXPECT_GE(entry.cntThreads, 1u);
    }
    if (entry.th32ProcessID == static_cast<DWORD>(child)) {
      sawChild = true;
      EXPECT_EQ(std::u16string(entry.szExeFile), u"sleep");
      EXPECT_EQ(entry.th32ParentProcessID, static_cast<DWORD>(getpid()));
    }
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(sawSelf);
  EXPECT_TRUE(sawChild);
  CloseHandle(snapshot);
  // The sleep would otherwise run on for a minute after the test.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST(Processes, AProcessHandleIsSignalledWhenTheProcessEndsAndKeepsItsExitCode) {
  pid_t child = Spawn("/bin/sleep", "120");
  ASSERT_GT(child, 0);
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(child));
  ASSERT_NE(process, nullptr);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // TerminateProcess ends the child with SIGKILL, as waitpid shows below, yet the handle keeps the
  // code 7 it was given.
  EXPECT_TRUE(TerminateProcess(process, 7));
  EXPECT_EQ(WaitForSingleObject(process, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, 7u);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_FALSE(TerminateProcess(process, 0));  // it has ended
  EXPECT_TRUE(CloseHandle(process));
}

TEST(Processes, ABlockedWaiterWakesWhenAChildExitsByItself) {
  pid_t child = Spawn("/bin/false", nullptr);
  ASSERT_GT(child, 0);
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(child));
  ASSERT_NE(process, nullptr);
  // /bin/false exits 1 on its own, so the wait must wake without any TerminateProcess, and the
  // code read is the child's real exit status.
  EXPECT_EQ(WaitForSingleObject(process, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, 1u);
  waitpid(child, nullptr, 0);
  CloseHandle(process);
}

TEST(Processes, ImagePathsComeInDriveAndDeviceForm) {
  HANDLE self = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentProcessId());
  ASSERT_NE(self, nullptr);
  std::string expected = std::filesystem::read_symlink("/proc/self/exe").string();
  for (char& c : expected)
    if (c == '/') c = '\\';
  char narrow[MAX_PATH * 4];
  DWORD size = sizeof narrow;
  ASSERT_TRUE(QueryFullProcessImageNameA(self, 0, narrow, &size));
  // Drive form is C: before the path with slashes turned to backslashes, so /opt/t/win32_tests
  // becomes C:\opt\t\win32_tests.
  EXPECT_EQ(std::string(narrow, size), "C:" + expected);
  WCHAR wide[MAX_PATH * 4];
  size = MAX_PATH * 4;
  ASSERT_TRUE(QueryFullProcessImageNameW(GetCurrentProcess(), PROCESS_NAME_NATIVE, wide, &size));
  // Device form puts the device prefix where C: stood, so its length is the prefix's plus the
  // path's; only its first eight characters are compared.
  EXPECT_EQ(size, std::string("\\Device\\HarddiskVolume1").size() + expected.size());
  EXPECT_EQ(std::u16string(wide, 8), u"\\Device\\");
  size = 4;
  EXPECT_FALSE(QueryFullProcessImageNameA(self, 0, narrow, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // Unlike the failing query above, GetModuleFileNameExA truncates: with room for 4 it copies
  // three characters and the terminator and returns 3.
  EXPECT_EQ(GetModuleFileNameExA(self, nullptr, narrow, 4), 3u);
  EXPECT_EQ(std::string(narrow), "C:\\");
  CloseHandle(self);
}

TEST(Processes, OpeningAnIdNoProcessHasFails) {
  EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, 0), nullptr);
  // The last error checked is the one this second call leaves.
  EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, 0x7FFFFFF0u), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
