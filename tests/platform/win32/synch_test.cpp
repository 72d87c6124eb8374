/*
 * Checks the layer's Win32 synchronization and system calls against how Windows behaves:
 * manual-reset and auto-reset events, waits for any or all objects, thread handles, handle values,
 * critical sections, the tick count and the processor information. Handle closes each object when
 * its test ends. WaitingThread runs a wait on its own thread and returns only once that thread is
 * asleep in the wait or already through it, so when a test creates several of them, their waits
 * begin in the order they were created. The win32test hooks set the clock and the system
 * information, and each test that changes them resets them itself.
 */
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "test_support.h"
#include "win32/testing.h"

namespace {

struct Handle {
  HANDLE value;
  explicit Handle(HANDLE h) : value(h) {}
  // Closes the handle when the test's scope ends, including after an ASSERT returns early.
  ~Handle() { CloseHandle(value); }
};

TEST(Events, ManualResetStaysSignalledForEveryWaiter) {
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_NE(event.value, nullptr);
  EXPECT_EQ(WaitForSingleObject(event.value, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(event.value);
  // A manual-reset event stays set across the two zero-timeout waits: a successful wait does not
  // consume it.
  EXPECT_EQ(WaitForSingleObject(event.value, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event.value, 0), WAIT_OBJECT_0);
  ResetEvent(event.value);
  // After ResetEvent, even a 10 ms wait times out.
  EXPECT_EQ(WaitForSingleObject(event.value, 10), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(Events, AutoResetWakesExactlyOneWaiterPerSignal) {
  Handle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      // Waiters not woken by a signal time out after 2000 ms, so every thread can be joined.
      if (WaitForSingleObject(event.value, 2000) == WAIT_OBJECT_0) ++woken;
    });
  // Gives the waiters time to block. A waiter that starts late still takes a pending signal, so
  // the count stays 2.
  Sleep(50);
  SetEvent(event.value);
  SetEvent(event.value);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 2);
  // Both signals were taken, so the event is left unset.
  EXPECT_EQ(WaitForSingleObject(event.value, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(Waits, AnyReportsTheFirstSignalledIndexAndAllNeedsEvery) {
  Handle a(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Handle b(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  HANDLE both[] = {a.value, b.value};
  SetEvent(b.value);
  // Index 1 is b, the only signalled object in the array.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  // The wait for any consumed the auto-reset b, so it is set again.
  SetEvent(b.value);
  // The wait for all times out because a is still unset, and it takes nothing: b is still
  // available at the next check.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(a.value);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
  // The wait-all consumed the auto-reset event and left the manual one set.
  EXPECT_EQ(WaitForSingleObject(b.value, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // a is manual-reset, so the wait for all left it set.
  EXPECT_EQ(WaitForSingleObject(a.value, 0), WAIT_OBJECT_0);
}

// Starts a thread that waits on the handles and keeps what the wait returned; returns once the
// thread is asleep in its wait, or through it already: on a busy machine a short wait may time
// out before this thread looks. The tests signal every long wait, so its default time only
// bounds a test that failed.
class WaitingThread {
 public:
  WaitingThread(std::vector<HANDLE> handles, BOOL waitAll, DWORD milliseconds = 60000)
      : thread_([this, handles, waitAll, milliseconds] {
          // Stores the kernel thread id so that the sleep checks can inspect this thread.
          id_ = static_cast<pid_t>(syscall(SYS_gettid));
          result_ = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), waitAll, milliseconds);
          done_ = true;
        }) {
    // Waits for the id first, because the sleep check needs it.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return id_.load() != 0; }));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return done_ || testsupport::ThreadSleeps(id_); }));
  }
  ~WaitingThread() {
    if (thread_.joinable()) thread_.join();
  }
  // Reads the atomic flag without joining, so it can report that a waiter is still blocked.
  bool Done() const { return done_; }
  bool Asleep() const { return testsupport::WaitUntilThreadSleeps(id_); }
  // Joins before reading result_, so the non-atomic value is read only after the thread wrote it.
  DWORD Result() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  std::atomic<pid_t> id_{0};
  std::atomic<bool> done_{false};
  // Stays WAIT_FAILED until the waiting thread writes the wait's result.
  DWORD result_ = WAIT_FAILED;
  std::thread thread_;
};

// A signal satisfies the waiter that began waiting last, as a completion port wakes its threads.
TEST(Waits, ASignalSatisfiesTheLatestWaiterFirst) {
  Handle job(CreateEventW(nullptr, FALSE, FALSE, nullptr)), stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // The constructor returns only after first is asleep, so second begins waiting later.
  auto first = std::make_unique<WaitingThread>(std::vector<HANDLE>{job.value, stop.value}, FALSE);
  auto second = std::make_unique<WaitingThread>(std::vector<HANDLE>{job.value, stop.value}, FALSE);
  SetEvent(job.value);
  EXPECT_EQ(second->Result(), WAIT_OBJECT_0);
  // A single job signal wakes only second; first stays blocked until stop is set.
  EXPECT_FALSE(first->Done());
  SetEvent(stop.value);
  EXPECT_EQ(first->Result(), WAIT_OBJECT_0 + 1);
}

// A wait for all that sleeps sees every object's signal, and takes each only once all hold.
TEST(Waits, ASleepingWaitForAllEndsWhenTheLastObjectIsSignalled) {
  Handle manual(CreateEventW(nullptr, TRUE, FALSE, nullptr)), automatic(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  WaitingThread all({manual.value, automatic.value}, TRUE);
  SetEvent(manual.value);
  // With only the manual event set, the wait for all keeps sleeping.
  EXPECT_TRUE(all.Asleep());
  EXPECT_FALSE(all.Done());
  SetEvent(automatic.value);
  EXPECT_EQ(all.Result(), WAIT_OBJECT_0);
  // The completed wait for all consumed the auto-reset event.
  EXPECT_EQ(WaitForSingleObject(automatic.value, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(manual.value, 0), WAIT_OBJECT_0);
}

TEST(Waits, AWaitThatTimesOutLeavesTheSignalToTheNextWaiter) {
  Handle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  // The 30 ms wait times out with the event still unset.
  WaitingThread brief({event.value}, FALSE, 30);
  EXPECT_EQ(brief.Result(), static_cast<DWORD>(WAIT_TIMEOUT));
  WaitingThread next({event.value}, FALSE);
  SetEvent(event.value);
  EXPECT_EQ(next.Result(), WAIT_OBJECT_0);
  // next consumed the one signal, leaving the event unset.
  EXPECT_EQ(WaitForSingleObject(event.value, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(Waits, InvalidHandleFails) {
  HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(0x7));
  EXPECT_EQ(WaitForSingleObject(bogus, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Threads, HandleIsSignalledWhenTheThreadEnds) {
  // Static because the lambda must not capture anything, so that it converts to the thread
  // function pointer CreateThread takes.
  static std::atomic<bool> release{false};
  DWORD id = 0;
  Handle thread(CreateThread(
      nullptr, 0,
      [](LPVOID) -> DWORD {
        while (!release) Sleep(1);
        return 42;
      },
      nullptr, 0, &id));
  ASSERT_NE(thread.value, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  DWORD code = 0;
  GetExitCodeThread(thread.value, &code);
  // While the thread is running, its exit code reads STILL_ACTIVE.
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(thread.value, 20), static_cast<DWORD>(WAIT_TIMEOUT));
  release = true;
  EXPECT_EQ(WaitForSingleObject(thread.value, INFINITE), WAIT_OBJECT_0);
  GetExitCodeThread(thread.value, &code);
  EXPECT_EQ(code, 42u);
}

TEST(Handles, ValuesAreNeverZeroMinusOneOrReused) {
  HANDLE first = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  CloseHandle(first);
  HANDLE second = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_NE(first, second);
  EXPECT_NE(second, nullptr);
  EXPECT_NE(second, INVALID_HANDLE_VALUE);
  CloseHandle(second);
  // Closing an already closed handle fails.
  EXPECT_FALSE(CloseHandle(second));
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  CRITICAL_SECTION section;
  InitializeCriticalSectionAndSpinCount(&section, 4000);
  EnterCriticalSection(&section);
  EnterCriticalSection(&section);
  bool otherGotIt = true;
  // The section is held twice by this thread, so the other thread's try fails.
  std::thread([&] { otherGotIt = TryEnterCriticalSection(&section); }).join();
  EXPECT_FALSE(otherGotIt);
  LeaveCriticalSection(&section);
  LeaveCriticalSection(&section);
  std::thread([&] {
    otherGotIt = TryEnterCriticalSection(&section);
    // Leaves again so that DeleteCriticalSection finds the section free.
    if (otherGotIt) LeaveCriticalSection(&section);
  }).join();
  EXPECT_TRUE(otherGotIt);
  DeleteCriticalSection(&section);
}

TEST(TickCount, TestClockDrivesTheTickCountButNotWaits) {
  win32test::UseManualClock(0xFFFFFFF0ull);
  EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
  win32test::AdvanceClock(0x20);
  // 0xFFFFFFF0 plus 0x20 is 0x100000010, and the 32-bit tick count keeps only the low part, 0x10.
  EXPECT_EQ(GetTickCount(), 0x10u);  // wraps at 2^32 as on Windows
  EXPECT_EQ(GetTickCount64(), 0x100000010ull);
  Handle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  // This wait runs on real time: its 30 ms pass without the manual clock moving.
  EXPECT_EQ(WaitForSingleObject(event.value, 30), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(GetTickCount(), 0x10u);
  win32test::UseRealClock();
  DWORD before = GetTickCount();
  Sleep(20);
  // 15 ms rather than 20 leaves room for the tick count's coarse steps.
  EXPECT_GE(GetTickCount() - before, 15u);
}

TEST(SystemInfo, ProcessorCountIsTheProcessAffinity) {
  // The test runs on the process's first thread, whose affinity is the process's.
  cpu_set_t original;
  ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwNumberOfProcessors, static_cast<DWORD>(CPU_COUNT(&original)));
  int first = 0;
  while (!CPU_ISSET(first, &original)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  GetSystemInfo(&info);
  // The original affinity is restored before the check, so the thread does not stay pinned to one
  // CPU whatever the result.
  sched_setaffinity(0, sizeof original, &original);
  EXPECT_EQ(info.dwNumberOfProcessors, 1u);
}

TEST(SystemInfo, ProcessorCountCanBeSetIncludingZero) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  EXPECT_GE(info.dwNumberOfProcessors, 1u);
  win32test::SetProcessorCount(0);
  GetSystemInfo(&info);
  // A processor count of 0 is accepted and reported unchanged.
  EXPECT_EQ(info.dwNumberOfProcessors, 0u);
  win32test::SetProcessorArchitecture(PROCESSOR_ARCHITECTURE_INTEL);
  GetNativeSystemInfo(&info);
  EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
  win32test::ResetSystemInfo();
  GetNativeSystemInfo(&info);
  // After the reset, the architecture goes back to AMD64.
  EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
}

}  // namespace
