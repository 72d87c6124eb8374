/*
 * Supplies the tick counts, _time64 and Sleep, with switches for tests: a manual millisecond clock
 * that only AdvanceClock moves, and a stepping _time64 that returns successive seconds, one per
 * call. UseRealClock turns both off.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include "win32/crt_time.h"
#include "win32/synch.h"
#include "win32/testing.h"

namespace {
std::atomic<bool> g_manualClock{false};
std::atomic<ULONGLONG> g_manualNow{0};
std::atomic<bool> g_steppingTime{false};
std::atomic<long long> g_nextTime{0};

ULONGLONG RealMilliseconds() {
  using namespace std::chrono;
  // steady_clock never goes back, as a tick count must not; its epoch is unspecified, so only
  // differences between readings mean anything.
  return static_cast<ULONGLONG>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
}  // namespace

ULONGLONG GetTickCount64() { return g_manualClock ? g_manualNow.load() : RealMilliseconds(); }
// Truncates to 32 bits, so the count wraps after about 49.7 days, as it does on Windows.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

__time64_t _time64(__time64_t* destination) {
  using namespace std::chrono;
  __time64_t now = g_steppingTime ? g_nextTime.fetch_add(1)
                                  : duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  if (destination) *destination = now;
  return now;
}

void Sleep(DWORD milliseconds) {
  if (milliseconds == INFINITE) {
    // INFINITE never returns; it sleeps in day-long steps.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace win32test {
void UseManualClock(ULONGLONG startMilliseconds) {
  g_manualNow = startMilliseconds;
  g_manualClock = true;
}
void AdvanceClock(ULONGLONG milliseconds) { g_manualNow += milliseconds; }
void UseRealClock() {
  g_manualClock = false;
  g_steppingTime = false;
}
void UseSteppingTime(long long startSeconds) {
  g_nextTime = startSeconds;
  g_steppingTime = true;
}
bool ManualClockRunning() { return g_manualClock; }
}  // namespace win32test
