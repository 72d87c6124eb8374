#include "futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

namespace win32 {
namespace {

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer runs a signal's handler only once the thread the signal reached passes through
// one of its wrappers, and a futex sleep is none: a console control signal would never reach its
// handler while the main thread sleeps. Under it, sleeps are short and end in a wrapped call.
constexpr bool kShortSleeps = true;
#else
constexpr bool kShortSleeps = false;
#endif
constexpr std::chrono::milliseconds kShortSleep{20};

}  // namespace

void FutexWait(FutexWord& word, std::uint32_t expected, const std::chrono::steady_clock::time_point* deadline) {
  std::chrono::steady_clock::time_point shortDeadline;
  if (kShortSleeps) {
    shortDeadline = std::chrono::steady_clock::now() + kShortSleep;
    if (!deadline || shortDeadline < *deadline) deadline = &shortDeadline;
  }
  timespec until{};
  if (deadline) {
    auto since = deadline->time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    until.tv_sec = static_cast<time_t>(seconds.count());
    until.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    if (until.tv_sec < 0) until = {};
  }
  // An absolute deadline on CLOCK_MONOTONIC, steady_clock's clock on Linux.
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_BITSET_PRIVATE, expected,
          deadline ? &until : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
  if (kShortSleeps) usleep(0);
}

void FutexWake(const FutexWord* word, int count) {
  syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(word), FUTEX_WAKE_PRIVATE, count > 0 ? count : INT_MAX,
          nullptr, nullptr, 0);
}

}  // namespace win32
