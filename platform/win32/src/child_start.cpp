/*
 * Starts a program with fork and execve and reports whether the exec itself succeeded. A
 * close-on-exec pipe carries the answer. The child writes an error code into it only when chdir or
 * execve fails, so the parent reads end of file after a successful exec and an int after a failed
 * one. A failed child is reaped and its code turned into a Win32 error; a started one is handed
 * back with a pidfd.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>

#include "child_process.h"
#include "win32/errors.h"

namespace win32 {
namespace {

// What the child reports when it cannot enter its working folder.
constexpr int kNoFolder = -1;

// Maps an errno from execve, or kNoFolder from chdir, to the Windows error. Any code not listed
// becomes ERROR_INVALID_PARAMETER.
DWORD ExecError(int error) {
  switch (error) {
    case kNoFolder:
      return ERROR_DIRECTORY;
    case ENOENT:
    case ENAMETOOLONG:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
    case ELIBBAD:
      return ERROR_BAD_EXE_FORMAT;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

// The null-terminated pointer array execve needs. The pointers point into texts, so they stay
// valid only while texts lives unchanged. They are built before fork so the child never allocates.
std::vector<char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Between fork and exec only async-signal-safe calls. The failure pipe is the one descriptor
// above the standard streams the child keeps besides inherited ones; it closes at the exec.
[[noreturn]] void ExecInChild(const ChildStart& start, char* const* argv, char* const* envp, int failure) {
  // A forked child keeps its thread's signal mask, and an ignored signal stays ignored across
  // exec. Clearing the mask and restoring SIGPIPE's default gives the program a plain start.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
  int error = 0;
  if (!start.folder.empty() && chdir(start.folder.c_str()) != 0) {
    error = kNoFolder;
  } else {
    if (!start.inheritDescriptors) {
      // Closes every descriptor from 3 up except the failure pipe. With failure at 7, descriptors
      // 3 to 6 and then 8 onward close; with failure at 3 the first range would be empty and is
      // skipped.
      if (failure > 3) close_range(3, static_cast<unsigned>(failure) - 1, 0);
      close_range(static_cast<unsigned>(failure) + 1, ~0u, 0);
    }
    execve(start.program.c_str(), argv, envp);
    error = errno;
  }
  // Reached only when chdir or execve failed. The parent reads this int, and _exit then leaves
  // without running any exit handlers.
  ssize_t written = write(failure, &error, sizeof error);
  (void)written;
  _exit(127);
}

}  // namespace

std::string FindInSearchPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  // Empty PATH entries, as in "a::b" or after a trailing colon, are skipped rather than read as
  // the current folder. Only a regular file counts, whatever its mode bits.
  for (size_t start = 0; start < folders.size();) {
    size_t end = std::min(folders.find(':', start), folders.size());
    std::string candidate = folders.substr(start, end - start) + "/" + name;
    struct stat info;
    if (end > start && stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return candidate;
    start = end + 1;
  }
  return std::string();
}

StartedChild StartChild(const ChildStart& start) {
  StartedChild child;
  std::vector<char*> argv = Pointers(start.arguments);
  std::vector<char*> envp = Pointers(start.environment);
  int failure[2];
  if (pipe2(failure, O_CLOEXEC) != 0) {
    child.error = ERROR_NOT_ENOUGH_MEMORY;
    return child;
  }
  pid_t pid = fork();
  if (pid == 0) ExecInChild(start, argv.data(), envp.data(), failure[1]);
  // The parent must close its write end at once; otherwise its read could never see end of file
  // when the child's copy closes at the exec.
  close(failure[1]);
  if (pid < 0) {
    close(failure[0]);
    child.error = ERROR_NOT_ENOUGH_MEMORY;
    return child;
  }
  int error = 0;
  ssize_t got;
  // The read is retried on EINTR. A read of 0 bytes means the exec closed the pipe.
  do got = read(failure[0], &error, sizeof error);
  while (got < 0 && errno == EINTR);
  close(failure[0]);
  if (got > 0) {
    // The failed child is already on its way out with 127; reaping it here leaves no zombie
    // behind.
    waitpid(pid, nullptr, 0);
    child.error = ExecError(error);
    return child;
  }
  // Our own unreaped child: its id cannot have been taken by another process yet.
  child.pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (child.pidfd < 0) {
    // Without a pidfd the caller could not follow the child, so the child is killed and reaped and
    // the start reported as failed.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    child.error = ERROR_NOT_ENOUGH_MEMORY;
    return child;
  }
  child.pid = pid;
  return child;
}

}  // namespace win32
