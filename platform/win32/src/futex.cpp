#include "futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

namespace win32 {

void FutexWait(FutexWord& word, std::uint32_t expected, const std::chrono::steady_clock::time_point* deadline) {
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
}

void FutexWake(const FutexWord* word, int count) {
  syscall(SYS_futex, reinterpret_cast<const std::uint32_t*>(word), FUTEX_WAKE_PRIVATE, count > 0 ? count : INT_MAX,
          nullptr, nullptr, 0);
}

}  // namespace win32
