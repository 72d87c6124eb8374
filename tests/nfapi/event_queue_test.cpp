/*
 * Tests EventQueue<TestJob>. Push(id, code) sets bit 1<<code on the pending entry of the endpoint
 * the code belongs to, so events merge into one job until GetNextJob hands it out. JobFinished
 * then frees the endpoint for its next entry. The fixture's constructor points a global Recorder
 * at its own member. Jobs run by pool workers, and the start and stop callbacks, write their
 * arguments into it, and it records whether one endpoint ever ran twice at once.
 */
#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "event_queue.h"
#include "test_support.h"
#include "win32/synch.h"

namespace {

// A job that only records what it was given, and whether two ran for one endpoint at once.
struct Recorder {
  // Guards jobs, running and overlapped; started and stopped are atomic because the pool's threads
  // bump them without the mutex.
  std::mutex mutex;
  std::vector<std::pair<ULONGLONG, DWORD>> jobs;
  // Endpoints whose Execute is under way, keyed by kind and id; a failed insert means a second job
  // for the same endpoint started before the first ended.
  std::set<std::pair<int, ULONGLONG>> running;
  bool overlapped = false;
  std::atomic<int> started{0}, stopped{0};
};
// Non-null only while a fixture is alive; jobs and callbacks dereference it without checking, so
// no worker may outlive the test body.
Recorder* g_recorder = nullptr;

struct TestJob final : nfapi::ThreadJob {
  TestJob(nfapi::EndpointKind kind, ULONGLONG id, DWORD bits) : kind(kind), id(id), bits(bits) {}
  void Execute() override {
    {
      std::lock_guard<std::mutex> lock(g_recorder->mutex);
      if (!g_recorder->running.insert({kind, id}).second) g_recorder->overlapped = true;
      g_recorder->jobs.push_back({id, bits});
    }
    // Keeps each job registered as running long enough that a second worker taking the same
    // endpoint would be caught.
    Sleep(1);
    std::lock_guard<std::mutex> lock(g_recorder->mutex);
    g_recorder->running.erase({kind, id});
  }
  nfapi::EndpointKind kind;
  ULONGLONG id;
  DWORD bits;
};

class EventQueueTest : public ::testing::Test {
 protected:
  EventQueueTest() { g_recorder = &recorder; }
  ~EventQueueTest() override { g_recorder = nullptr; }
  static void Started() { ++g_recorder->started; }
  static void Stopped() { ++g_recorder->stopped; }

  Recorder recorder;
  nfapi::BlockPool pool;
};

TEST_F(EventQueueTest, EventsOfOneEndpointMergeIntoOneJobInArrivalOrder) {
  nfapi::EventQueue<TestJob> queue(pool, &Started, &Stopped);
  // TCP 7 gathers codes 0, 19 and 2 into 0x1 | 0x80000 | 0x4 = 0x80005. TCP 9 gets 0x4.
  queue.Push(7, 0);
  queue.Push(9, 2);
  queue.Push(7, 19);
  queue.Push(7, 2);
  // Code 8 goes to a UDP endpoint, so id 7 gets a second entry with 0x100 rather than merging into
  // the TCP one.
  queue.Push(7, 8);   // UDP: another endpoint with the same id
  queue.Push(3, 21);  // no endpoint kind: ignored
  // Neither push for id 3 adds an entry, so Load counts only the three endpoints above.
  queue.Push(3, 26);
  EXPECT_EQ(queue.Load(), 3u);
  struct Expected {
    nfapi::EndpointKind kind;
    ULONGLONG id;
    DWORD bits;
  } expected[] = {{nfapi::kTcpEndpoint, 7, 0x80005}, {nfapi::kTcpEndpoint, 9, 0x4}, {nfapi::kUdpEndpoint, 7, 0x100}};
  for (const Expected& e : expected) {
    auto* job = static_cast<TestJob*>(queue.GetNextJob());
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->kind, e.kind);
    EXPECT_EQ(job->id, e.id);
    EXPECT_EQ(job->bits, e.bits);
    queue.JobFinished(job);
  }
  EXPECT_EQ(queue.GetNextJob(), nullptr);
  EXPECT_EQ(queue.Load(), 0u);
}

TEST_F(EventQueueTest, AnEndpointWithARunningJobWaitsWhileOthersGoAhead) {
  nfapi::EventQueue<TestJob> queue(pool, &Started, &Stopped);
  queue.Push(1, 2);
  auto* running = static_cast<TestJob*>(queue.GetNextJob());
  ASSERT_NE(running, nullptr);
  // Entry for an endpoint already handed out is separate; codes 3 and 1 merge into it as 0x8 | 0x2
  // = 0xA.
  queue.Push(1, 3);  // arrives while its job runs: a new entry
  queue.Push(1, 1);
  queue.Push(2, 25);
  EXPECT_EQ(queue.Load(), 3u);  // two pending, one in progress
  auto* other = static_cast<TestJob*>(queue.GetNextJob());
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->id, 2u);
  EXPECT_EQ(other->bits, 1u << 25);
  EXPECT_EQ(queue.GetNextJob(), nullptr);  // endpoint 1 is still in progress
  queue.JobFinished(running);
  // JobFinished sets JobFinishedEvent; the zero time-out shows it is signalled at once rather than
  // later.
  EXPECT_EQ(WaitForSingleObject(queue.JobFinishedEvent(), 0), WAIT_OBJECT_0);
  auto* next = static_cast<TestJob*>(queue.GetNextJob());
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->id, 1u);
  EXPECT_EQ(next->bits, 0xAu);
  queue.JobFinished(next);
  queue.JobFinished(other);
}

TEST_F(EventQueueTest, WorkersRunEveryEventAndNeverOneEndpointTwiceAtOnce) {
  {
    nfapi::EventQueue<TestJob> queue(pool, &Started, &Stopped);
    queue.Pool().Start(4, &queue);
    // Each of 8 endpoints gets code 3 on even rounds and code 2 on odd ones, so the OR of all its
    // jobs' bits must be 0x8 | 0x4 = 0xC however events were merged.
    for (int round = 0; round < 50; ++round)
      for (ULONGLONG id = 0; id < 8; ++id) queue.PushAndWake(id, round % 2 ? 2 : 3);
    // Every event is delivered: the bits of each endpoint add up to both codes.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return queue.Load() == 0; }));
    queue.Pool().Stop();
  }
  EXPECT_FALSE(recorder.overlapped);
  // One start and one stop callback per worker, the stops counted once Stop returns.
  EXPECT_EQ(recorder.started.load(), 4);
  EXPECT_EQ(recorder.stopped.load(), 4);
  DWORD bits[8] = {};
  for (auto& [id, b] : recorder.jobs) bits[id] |= b;
  for (DWORD b : bits) EXPECT_EQ(b, 0xCu);
}

TEST_F(EventQueueTest, WhileABatchIsAppliedPushesDoNotWakeTheWorkers) {
  nfapi::EventQueue<TestJob> queue(pool, &Started, &Stopped);
  queue.Pool().Start(1, &queue);
  // While dispatching, PushAndWake queues but leaves the worker asleep; the 50 ms sleep shows the
  // job still pending. WakeUnlessDispatching after clearing the flag lets the worker run it.
  queue.SetDispatching(true);
  queue.PushAndWake(5, 2);
  Sleep(50);
  EXPECT_EQ(queue.Load(), 1u);
  queue.SetDispatching(false);
  queue.WakeUnlessDispatching();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return queue.Load() == 0; }));
  queue.Pool().Stop();
  ASSERT_EQ(recorder.jobs.size(), 1u);
}

}  // namespace
