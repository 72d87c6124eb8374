#include "win32/thread_priority.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace win32 {
namespace {

constexpr int kIdleNice = 19;

// Read while the process still runs its first thread only.
int StartingNice() {
  errno = 0;
  int nice = getpriority(PRIO_PROCESS, 0);
  return errno == 0 ? nice : 0;
}

const int g_normalNice = StartingNice();

// On Linux a nice value belongs to a thread, which PRIO_PROCESS with a thread id names.
void SetOwnNice(int nice) {
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice);
}

// Every child, whoever forks it (Boost.Process starts the companion this way), begins at the
// normal priority, as a process that Windows creates does.
[[maybe_unused]] const bool g_childrenStartNormal = pthread_atfork(nullptr, nullptr, [] { RunAtNormalPriority(); }) == 0;

// Whether a thread at the idle priority may be taken back to the normal one, which the threads
// and children it makes need: an unprivileged process may lower a nice value but never raise it
// again (unless its RLIMIT_NICE allows). Tried once, on a thread of its own that ends with it.
bool CanComeBackFromIdle() {
  bool back = false;
  std::thread([&back] {
    SetOwnNice(kIdleNice);
    back = setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), g_normalNice) == 0;
  }).join();
  return back;
}

// Tests set PARVO_TEST_NORMAL_PRIORITY=1: on a machine busy with other work an idle-priority
// thread waits for that work, as it should, and a test's time limits would measure the load.
bool IdleKeptNormal() {
  const char* kept = std::getenv("PARVO_TEST_NORMAL_PRIORITY");
  return kept && std::strcmp(kept, "1") == 0;
}

}  // namespace

// Where the way back is closed, the thread keeps the normal priority: what it makes (a session's
// proxies, its driver and its companion) matters more than its own modesty.
void RunAtIdlePriority() {
  if (IdleKeptNormal()) return;
  static const bool canComeBack = CanComeBackFromIdle();
  if (canComeBack) SetOwnNice(kIdleNice);
}

void RunAtNormalPriority() { SetOwnNice(g_normalNice); }

}  // namespace win32
