#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "soui/CAutoRefPtr.h"
#include "soui/STaskLoop.h"
#include "test_support.h"

namespace {

using namespace SOUI;

// Posts a functor made in place; the loop keeps a clone of it.
long Post(ITaskLoop* loop, const IRunnable& task) { return loop->postTask(&task); }

class Worker {
 public:
  void Blocking() {
    started.set_value();
    release.get_future().wait();
    blockingEnded = true;
  }
  void Record(std::string text) {
    std::lock_guard lock(mutex);
    ran.push_back(text);
    threads.push_back(std::this_thread::get_id());
  }
  void RecordTwo(const std::string& query, std::string region) { Record(query + "/" + region); }

  std::promise<void> started;
  std::promise<void> release;
  std::atomic<bool> blockingEnded{false};
  std::mutex mutex;
  std::vector<std::string> ran;
  std::vector<std::thread::id> threads;
};

TEST(TaskLoop, StopLetsTheRunningTaskEndAndDropsTheQueuedOnes) {
  CAutoRefPtr<ITaskLoop> loop;
  loop.Attach(new STaskLoop);
  ASSERT_TRUE(loop->start("url 1", ITaskLoop::Low));
  EXPECT_FALSE(loop->start("url 1", ITaskLoop::Low));
  EXPECT_EQ(loop->getName(), "url 1");

  Worker worker;
  Post(loop, SFunctor0<Worker>(&worker, &Worker::Blocking));
  worker.started.get_future().wait();
  for (const char* query : {"?service=a", "?service=b", "?service=c"})
    EXPECT_GT(Post(loop, SFunctor1<Worker, std::string>(&worker, &Worker::Record, query)), 0);
  EXPECT_EQ(loop->getTaskCount(), 3);  // the running task is not counted

  std::thread stopper([&] { loop->stop(); });
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !loop->isRunning(); }));  // stop has begun: the queue is dropped
  EXPECT_EQ(loop->getTaskCount(), 0);
  EXPECT_FALSE(worker.blockingEnded);
  worker.release.set_value();
  stopper.join();  // returns only once the running task ended
  EXPECT_TRUE(worker.blockingEnded);
  EXPECT_TRUE(worker.ran.empty());
  EXPECT_EQ(Post(loop, SFunctor1<Worker, std::string>(&worker, &Worker::Record, "late")), -1);
}

TEST(TaskLoop, TasksRunOneAtATimeInPostingOrderOnTheLoopsThread) {
  Worker worker;
  {
    CAutoRefPtr<ITaskLoop> loop;
    loop.Attach(new STaskLoop);
    ASSERT_TRUE(loop->start("connect", ITaskLoop::Normal));
    std::string query = "?service=Jorvick.GetServerUserPass";
    for (int i = 0; i < 50; ++i) {
      SFunctor2<Worker, const std::string&, std::string> task(&worker, &Worker::RecordTwo, query, std::to_string(i));
      loop->postTask(&task);
    }
    query = "changed after posting";  // the functor holds its own copy
    std::promise<void> done;
    struct Signal {
      std::promise<void>* done;
      void Run() { done->set_value(); }
    } signal{&done};
    Post(loop, SFunctor0<Signal>(&signal, &Signal::Run));
    done.get_future().wait();
  }  // the last release stops the loop
  ASSERT_EQ(worker.ran.size(), 50u);
  for (size_t i = 0; i < 50; ++i) EXPECT_EQ(worker.ran[i], "?service=Jorvick.GetServerUserPass/" + std::to_string(i));
  for (auto& id : worker.threads) {
    EXPECT_EQ(id, worker.threads[0]);
    EXPECT_NE(id, std::this_thread::get_id());
  }
}

TEST(TaskLoop, TwoLoopsRunAtTheSameTime) {
  CAutoRefPtr<ITaskLoop> first, second;
  first.Attach(new STaskLoop);
  second.Attach(new STaskLoop);
  first->start("url 1", ITaskLoop::Low);
  second->start("url 2", ITaskLoop::Low);
  Worker blocked;
  Post(first, SFunctor0<Worker>(&blocked, &Worker::Blocking));
  blocked.started.get_future().wait();
  // While loop 1 is held by a request in flight, loop 2 still serves.
  Worker other;
  Post(second, SFunctor0<Worker>(&other, &Worker::Blocking));
  other.started.get_future().wait();
  other.release.set_value();
  blocked.release.set_value();
  first->stop();
  second->stop();
  EXPECT_TRUE(blocked.blockingEnded);
  EXPECT_TRUE(other.blockingEnded);
}

}  // namespace
