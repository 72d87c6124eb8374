/*
 * Tests ThreadPool with a ThreadJobSource that counts its callbacks, while the win32 test layer
 * sets the processor count and makes a chosen CreateThread call fail. The pool is expected to
 * start one worker per reported processor (one when none is reported), call ThreadStarted and
 * ThreadStopped on each, run Execute once per SignalJob, and start a fresh set of workers after
 * Stop. TearDown restores the system information and clears faults, so no case leaks into the
 * next.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "ThreadPool.h"
#include "win32/fault_testing.h"
#include "win32/testing.h"

namespace {

// Every callback bumps its counter under one mutex and wakes all waiters; tests read counters only
// through Read or WaitUntil so the read is locked.
class CountingSource : public ThreadJobSource {
 public:
  void Execute() override { Note(m_executed); }
  void ThreadStarted() override { Note(m_started); }
  void ThreadStopped() override { Note(m_stopped); }

  bool WaitUntil(const int& counter, int value) {
    std::unique_lock lock(m_mutex);
    // The predicate rereads the referenced member under the lock; after 20 seconds it returns
    // false, so a missing callback fails the ASSERT instead of hanging the test.
    return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return counter >= value; });
  }
  int Read(const int& counter) {
    std::lock_guard lock(m_mutex);
    return counter;
  }

  int m_started = 0, m_executed = 0, m_stopped = 0;

 private:
  void Note(int& counter) {
    std::lock_guard lock(m_mutex);
    ++counter;
    m_changed.notify_all();
  }
  std::mutex m_mutex;
  std::condition_variable m_changed;
};

class ThreadPoolTest : public testing::Test {
 protected:
  void TearDown() override {
    win32test::ResetSystemInfo();
    win32test::ClearFaults();
  }
};

TEST_F(ThreadPoolTest, StartsOneWorkerPerProcessorAndOneWhenTheSystemReportsNone) {
  const struct {
    DWORD processors;
    int workers;
  } cases[] = {{0, 1}, {1, 1}, {3, 3}};
  for (const auto& c : cases) {
    win32test::SetProcessorCount(c.processors);
    CountingSource source;
    ThreadPool pool;
    EXPECT_TRUE(pool.Start(&source));
    ASSERT_TRUE(source.WaitUntil(source.m_started, c.workers));
    pool.Stop();
    // The counts are read right after Stop, so Stop must return only after every started worker
    // has run ThreadStopped.
    EXPECT_EQ(source.Read(source.m_started), c.workers) << c.processors << " processors";
    EXPECT_EQ(source.Read(source.m_stopped), c.workers) << c.processors << " processors";
  }
}

TEST_F(ThreadPoolTest, AWorkerThatCannotStartIsLeftOut) {
  win32test::SetProcessorCount(3);
  // One of the three thread creations fails, yet Start still succeeds and the two remaining
  // workers serve a job.
  win32test::FailNextCall(win32test::Call::CreateThread, ERROR_NOT_ENOUGH_MEMORY);
  CountingSource source;
  ThreadPool pool;
  EXPECT_TRUE(pool.Start(&source));
  ASSERT_TRUE(source.WaitUntil(source.m_started, 2));
  pool.SignalJob();
  ASSERT_TRUE(source.WaitUntil(source.m_executed, 1));
  pool.Stop();
  EXPECT_EQ(source.Read(source.m_started), 2);
  EXPECT_EQ(source.Read(source.m_stopped), 2);
}

TEST_F(ThreadPoolTest, OneSignalWakesOneWorker) {
  win32test::SetProcessorCount(4);
  CountingSource source;
  ThreadPool pool;
  pool.Start(&source);
  ASSERT_TRUE(source.WaitUntil(source.m_started, 4));
  pool.SignalJob();
  ASSERT_TRUE(source.WaitUntil(source.m_executed, 1));
  Sleep(200);  // time for any other worker that was wrongly woken to run
  EXPECT_EQ(source.Read(source.m_executed), 1);
  pool.SignalJob();
  pool.SignalJob();
  // Two more signals must bring at least one more Execute.
  ASSERT_TRUE(source.WaitUntil(source.m_executed, 2));
  pool.Stop();
}

TEST_F(ThreadPoolTest, AStoppedPoolStartsAFreshSetOfWorkers) {
  win32test::SetProcessorCount(2);
  CountingSource first;
  ThreadPool pool;
  pool.Start(&first);
  ASSERT_TRUE(first.WaitUntil(first.m_started, 2));
  pool.Stop();
  EXPECT_EQ(first.Read(first.m_stopped), 2);

  CountingSource second;
  pool.Start(&second);
  ASSERT_TRUE(second.WaitUntil(second.m_started, 2));
  pool.SignalJob();
  ASSERT_TRUE(second.WaitUntil(second.m_executed, 1));
  EXPECT_EQ(second.Read(second.m_stopped), 0);  // the stop event was reset at the start
  pool.Stop();
  EXPECT_EQ(second.Read(second.m_stopped), 2);
  // After the restart, jobs reach only the second source; the first never executed anything.
  EXPECT_EQ(first.Read(first.m_executed), 0);
}

}  // namespace
