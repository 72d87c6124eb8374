/*
 * Runs kestrixd as a detached daemon and tracks it through a per-service state file that holds its
 * pid and its start time from /proc. Start double-forks through SpawnDetached, reads the driver's
 * pid from one pipe and waits for a byte on another (the driver's fd 3) before writing the state.
 * Running and Stop trust the recorded pid only while that process's current start time still
 * equals the recorded one, so a later process that reused the pid is never taken for the driver.
 */
#include "driver_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "program_folder.h"
#include "win32/errors.h"
#include "win32/system_root.h"

namespace win32 {
namespace {

// kestrixd is ready within milliseconds; the margin is for loaded machines and sanitizers.
constexpr int kStartPatienceMs = 30000;
constexpr int kStopPatienceMs = 10000;

// Lowers ASCII letters only, so "Foo" and "foo" share one state file.
std::string Lower(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string StateFile(const std::string& serviceName) {
  return SystemRoot() + "/services/" + Lower(serviceName) + ".state";
}

// Needs a regular file the caller may execute, so a folder or non-executable named kestrixd is
// passed over.
bool IsFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Field 22 of /proc/<pid>/stat: tells a process from a later one that got its id.
std::string StartTime(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold spaces or ')', so the search runs from the end; close
  // + 2 steps over ") " to the state, which is field 3.
  auto close = stat.rfind(')');
  if (close == std::string::npos) return std::string();
  std::istringstream fields(stat.substr(close + 2));
  std::string field, state;
  fields >> state;
  // A zombie or dead process yields an empty time, which never equals a recorded one, so it counts
  // as not running.
  if (state == "Z" || state == "X") return std::string();
  // Fields 4 through 22 are read in turn, leaving field 22, the start time, in field; a short line
  // leaves the last field read.
  for (int i = 4; i <= 22 && fields >> field; ++i) {
  }
  return field;
}

// True only when the file names a positive pid whose present start time matches the one recorded
// beside it.
bool ReadState(const std::string& serviceName, pid_t& pid) {
  std::ifstream file(StateFile(serviceName));
  std::string started;
  if (!(file >> pid >> started) || pid <= 0) return false;
  return StartTime(pid) == started;
}

// Reads exactly size bytes against one deadline for the whole read, not one per call. End of file,
// an error or the deadline gives false, possibly with part of the data already stored.
bool ReadAll(int file, void* data, size_t size, int patienceMs) {
  auto* bytes = static_cast<char*>(data);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
  while (size) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{file, POLLIN, 0};
    // poll returns 1 when the pipe is readable or hung up, 0 on timeout and -1 on error, including
    // an interrupt.
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) != 1) return false;
    ssize_t n = read(file, bytes, size);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A double fork: the driver belongs to no caller, keeps none of its streams and outlives it.
// Only async-signal-safe calls happen between fork and exec.
pid_t SpawnDetached(const std::vector<std::string>& arguments, int readyFile, int pidFile) {
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // The first child only forks the driver and exits, so the waitpid below reaps it at once and the
  // driver is left without the caller as its parent.
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // A new session detaches the driver from the caller's terminal and process group.
    setsid();
    pid_t driver = fork();
    if (driver == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      // The ready pipe's write end becomes fd 3, the number passed as --ready-fd. The dup2 copy
      // does not keep close-on-exec, while the original descriptor closes at exec.
      dup2(readyFile, 3);
      // Closes every descriptor above 3, the pid pipe among them.
      close_range(4, ~0u, 0);
      sigset_t none;
      sigemptyset(&none);
      // The signal mask is inherited through fork and exec. Clearing it lets the driver receive
      // the SIGTERM that Stop sends.
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    // Only this intermediate process knows the driver's pid; it hands that pid to the caller
    // through the pid pipe.
    ssize_t written = write(pidFile, &driver, sizeof driver);
    _exit(written == sizeof driver ? 0 : 1);
  }
  int status;
  waitpid(child, &status, 0);
  // The intermediate child's pid is returned only so the caller can tell that the fork worked.
  return child;
}

}  // namespace

std::string DriverProcess::Program() {
  std::string beside = ExecutableFolder() + "/kestrixd";
  if (IsFile(beside)) return beside;
  const char* configured = std::getenv("PARVO_KESTRIXD");
  return configured && IsFile(configured) ? configured : std::string();
}

DWORD DriverProcess::Start(const std::string& serviceName) {
  std::string program = Program();
  if (program.empty()) return ERROR_FILE_NOT_FOUND;
  std::string root = SystemRoot();
  if (!MakePrivateFolder(root + "/services")) return ERROR_ACCESS_DENIED;
  int ready[2], pids[2];
  // Both pipes are close-on-exec, so other programs this process runs do not hold their write ends
  // open.
  if (pipe2(ready, O_CLOEXEC) != 0) return ERROR_NOT_ENOUGH_MEMORY;
  if (pipe2(pids, O_CLOEXEC) != 0) {
    close(ready[0]);
    close(ready[1]);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  pid_t spawned = SpawnDetached({program, "--sysroot", root, "--name", serviceName, "--ready-fd", "3"}, ready[1], pids[1]);
  // Closing the caller's write ends means a driver that dies early gives end of file at once
  // instead of a wait for the full patience.
  close(ready[1]);
  close(pids[1]);
  pid_t driver = -1;
  char byte = 0;
  // The pid comes first, from the intermediate child; the ready byte comes only once the driver
  // writes to its fd 3.
  bool started = spawned > 0 && ReadAll(pids[0], &driver, sizeof driver, kStartPatienceMs) && driver > 0 &&
                 ReadAll(ready[0], &byte, 1, kStartPatienceMs);
  close(ready[0]);
  close(pids[0]);
  if (!started) {
    // A driver that started but never reported ready is killed, so no unrecorded daemon is left
    // behind.
    if (driver > 0) kill(driver, SIGKILL);
    return ERROR_SERVICE_REQUEST_TIMEOUT;
  }
  std::ofstream state(StateFile(serviceName), std::ios::trunc);
  // The start time goes beside the pid so that Running and Stop can tell the driver from a later
  // process that gets the same id.
  state << driver << ' ' << StartTime(driver) << '\n';
  return state ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

bool DriverProcess::Running(const std::string& serviceName) {
  pid_t pid;
  return ReadState(serviceName, pid);
}

bool DriverProcess::Stop(const std::string& serviceName) {
  pid_t pid;
  if (!ReadState(serviceName, pid)) return false;
  // A pidfd lets the wait for the driver's exit be a poll with a timeout.
  int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  kill(pid, SIGTERM);
  pollfd ended{process, POLLIN, 0};
  // SIGKILL follows when there is no pidfd to wait on or the driver outlasts kStopPatienceMs after
  // SIGTERM.
  if (process < 0 || poll(&ended, 1, kStopPatienceMs) != 1) kill(pid, SIGKILL);
  if (process >= 0) {
    // A second wait gives the SIGKILL time to take effect before the state is removed.
    poll(&ended, 1, kStopPatienceMs);
    close(process);
  }
  // The state file goes even when the process may still be alive after the waits, so Running then
  // reports false.
  unlink(StateFile(serviceName).c_str());
  return true;
}

}  // namespace win32
