#include "win32/handle_limit.h"

#include <pthread.h>
#include <sys/resource.h>

#include <mutex>

namespace win32 {

namespace {

rlim_t originalSoftLimit = 0;

// Runs in every child the process forks, before it execs: a game that waits with select()
// cannot watch a descriptor above 1 023, so a child starts with the soft limit the program
// started with. Only a system call, as between fork and exec.
void RestoreOriginalSoftLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = originalSoftLimit;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

bool RaiseHandleLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur == limit.rlim_max) return true;
  static std::once_flag kept;
  bool restoring = true;
  std::call_once(kept, [&] {
    originalSoftLimit = limit.rlim_cur;
    restoring = pthread_atfork(nullptr, nullptr, &RestoreOriginalSoftLimit) == 0;
  });
  if (!restoring) return false;
  limit.rlim_cur = limit.rlim_max;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace win32
