#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>

#include "child_process.h"
#include "dispatcher.h"
#include "process_monitor.h"
#include "text_codec.h"
#include "win32/errors.h"
#include "win32/posix_ops.h"
#include "win32/processes.h"
#include "win32/windows_paths.h"
#include "win32/threads.h"

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace win32 {
namespace {

int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
int PidfdSendSignal(int pidfd, int signal) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// A process object over a pidfd: the pidfd keeps naming this process even after its id is
// reused, and becomes readable when the process ends.
//
// A child of ours is collected by its process handle when it ends (its exit code kept), or, when
// that handle is closed first, by the process monitor: it never stays a zombie.
class Process final : public Waitable, public ProcessEndListener, public std::enable_shared_from_this<Process> {
 public:
  Process(pid_t pid, int pidfd, bool collects = false) : pid_(pid), pidfd_(pidfd), collects_(collects) {}
  ~Process() override {
    ForgetProcessEnd(pidfd_);
    if (collects_ && !collected_)
      CollectChildWhenEnded(pidfd_);
    else
      close(pidfd_);
  }

  void StartWatching() { WatchProcessEnd(pidfd_, weak_from_this()); }

  bool IsSignalledLocked(DWORD) const override {
    if (!ended_ && HasEnded()) ended_ = true;
    return ended_;
  }

  void OnProcessEnded() override {
    if (!HasEnded()) {  // a stale event for a reused descriptor number
      StartWatching();
      return;
    }
    // Collected under the lock: a waiter that saw the end by itself and finds the child gone reads
    // the kept code under the same lock, so it must never come between the two.
    std::lock_guard lock(DispatcherLock());
    siginfo_t info{};
    bool collected = collects_ && waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info,
                                         WEXITED | WNOHANG) == 0 && info.si_pid != 0;
    if (collected) collected_ = true, collectedCode_ = StatusCode(info);
    ended_ = true;
    WakeWaitersLocked();
  }

  pid_t Pid() const { return pid_; }

  BOOL Terminate(UINT exitCode) {
    if (PidfdSendSignal(pidfd_, SIGKILL) != 0) {
      SetLastError(ERROR_ACCESS_DENIED);  // what Windows says for a process that has ended
      return FALSE;
    }
    std::lock_guard lock(DispatcherLock());
    if (!terminated_) terminated_ = true, exitCode_ = exitCode;
    return TRUE;
  }

  // Windows keeps every process's exit code; here only our own children's are known, besides
  // the code a TerminateProcess of ours asked for. Others read as 0.
  DWORD ExitCode() {
    {
      std::lock_guard lock(DispatcherLock());
      if (!IsSignalledLocked(0)) return STILL_ACTIVE;
      if (terminated_) return exitCode_;
      if (collected_) return collectedCode_;
    }
    siginfo_t info{};
    if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == 0) {
      std::lock_guard lock(DispatcherLock());  // collected meanwhile
      return collected_ ? collectedCode_ : 0;
    }
    return StatusCode(info);
  }

 private:
  bool HasEnded() const {
    pollfd entry{pidfd_, POLLIN, 0};
    return poll(&entry, 1, 0) > 0 && (entry.revents & (POLLIN | POLLHUP)) != 0;
  }

  static DWORD StatusCode(const siginfo_t& info) {
    return info.si_code == CLD_EXITED ? static_cast<DWORD>(info.si_status) : 128u + static_cast<DWORD>(info.si_status);
  }

  const pid_t pid_;
  const int pidfd_;
  const bool collects_;
  mutable bool ended_ = false;  // guarded by the dispatcher lock, as are the members below
  bool terminated_ = false;
  DWORD exitCode_ = 0;
  bool collected_ = false;
  DWORD collectedCode_ = 0;
};

bool IsCurrentProcess(HANDLE handle) { return handle == GetCurrentProcess(); }

// The process id behind a handle; the pseudo-handle of the current process included.
bool HandlePid(HANDLE handle, pid_t& pid) {
  if (IsCurrentProcess(handle)) {
    pid = getpid();
    return true;
  }
  auto process = LookupHandleAs<Process>(handle);
  if (!process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  pid = process->Pid();
  return true;
}

bool ImagePath(HANDLE handle, bool native, std::string& out) {
  pid_t pid;
  if (!HandlePid(handle, pid)) return false;
  std::string linuxPath = posix::ExecutableOf(pid);
  if (linuxPath.empty()) {
    SetLastError(errno == ENOENT ? ERROR_INVALID_HANDLE : ERROR_ACCESS_DENIED);
    return false;
  }
  out = WideToUtf8(native ? LinuxToDevicePath(linuxPath) : LinuxToDrivePath(linuxPath));
  return true;
}

template <class Char>
BOOL QueryImageName(HANDLE process, DWORD flags, Char* exeName, LPDWORD size) {
  std::string path;
  if (!size || !exeName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!ImagePath(process, (flags & PROCESS_NAME_NATIVE) != 0, path)) return FALSE;
  std::basic_string<Char> text;
  if constexpr (sizeof(Char) == 1) text = path;
  else text = Utf8ToWide(path);
  if (text.size() + 1 > *size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  text.copy(exeName, text.size());
  exeName[text.size()] = 0;
  *size = static_cast<DWORD>(text.size());
  return TRUE;
}

// As GetModuleFileNameEx: truncated to the buffer, terminated, the count copied returned.
template <class Char>
DWORD ModuleFileName(HANDLE process, HMODULE module, Char* fileName, DWORD size) {
  std::string path;
  if (module || !fileName || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!ImagePath(process, false, path)) return 0;
  std::basic_string<Char> text;
  if constexpr (sizeof(Char) == 1) text = path;
  else text = Utf8ToWide(path);
  size_t copied = text.copy(fileName, size - 1);
  fileName[copied] = 0;
  return static_cast<DWORD>(copied);
}

}  // namespace

void InsertChildHandles(pid_t pid, int pidfd, HANDLE& process, HANDLE& thread) {
  // The thread's handle watches a pidfd of its own, so that it is signalled whichever handle is
  // closed first.
  auto threadObject = std::make_shared<Process>(pid, fcntl(pidfd, F_DUPFD_CLOEXEC, 0));
  auto processObject = std::make_shared<Process>(pid, pidfd, true);
  processObject->StartWatching();
  threadObject->StartWatching();
  process = InsertHandle(std::move(processObject));
  thread = InsertHandle(std::move(threadObject));
}

}  // namespace win32

HANDLE OpenProcess(DWORD desiredAccess, BOOL, DWORD processId) {
  using namespace win32;
  pid_t pid = static_cast<pid_t>(processId);
  int pidfd = processId == 0 ? -1 : PidfdOpen(pid);
  if (pidfd < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);  // what Windows says for an id no process has
    return nullptr;
  }
  if ((desiredAccess & PROCESS_TERMINATE) && PidfdSendSignal(pidfd, 0) != 0 && errno == EPERM) {
    close(pidfd);
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  auto process = std::make_shared<Process>(pid, pidfd);
  process->StartWatching();
  return InsertHandle(std::move(process));
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  if (win32::IsCurrentProcess(process)) _exit(static_cast<int>(exitCode));
  auto object = win32::LookupHandleAs<win32::Process>(process);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return object->Terminate(exitCode);
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (win32::IsCurrentProcess(process)) {
    *exitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto object = win32::LookupHandleAs<win32::Process>(process);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exitCode = object->ExitCode();
  return TRUE;
}

BOOL QueryFullProcessImageNameA(HANDLE process, DWORD flags, LPSTR exeName, LPDWORD size) {
  return win32::QueryImageName(process, flags, exeName, size);
}

BOOL QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR exeName, LPDWORD size) {
  return win32::QueryImageName(process, flags, exeName, size);
}

DWORD GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR fileName, DWORD size) {
  return win32::ModuleFileName(process, module, fileName, size);
}

DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR fileName, DWORD size) {
  return win32::ModuleFileName(process, module, fileName, size);
}
