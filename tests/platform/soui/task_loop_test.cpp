#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "soui/CAutoRefPtr.h"
#include "soui/STaskLoop.h"
#include "test_support.h"
#include "windows.h"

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

// A thread's or a process's scheduling as the kernel reports it: its policy and nice value.
struct Scheduling {
  int policy = -1, nice = -100;
  bool operator==(const Scheduling& other) const { return policy == other.policy && nice == other.nice; }
};

std::ostream& operator<<(std::ostream& out, const Scheduling& scheduling) {
  return out << "policy " << scheduling.policy << ", nice " << scheduling.nice;
}

Scheduling SchedulingOf(pid_t id) {
  std::string stat = testsupport::ReadFile("/proc/" + std::to_string(id) + "/stat");
  if (stat.rfind(')') == std::string::npos) return {};
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  Scheduling scheduling;
  std::string field;
  for (int index = 3; index <= 41 && fields >> field; ++index) {
    if (index == 19) scheduling.nice = std::stoi(field);
    if (index == 41) scheduling.policy = std::stoi(field);
  }
  return scheduling;
}

Scheduling OwnScheduling() { return SchedulingOf(static_cast<pid_t>(syscall(SYS_gettid))); }

DWORD WINAPI RecordScheduling(LPVOID scheduling) {
  *static_cast<Scheduling*>(scheduling) = OwnScheduling();
  return 0;
}

// What a low-priority loop's task makes starts at the normal priority, as on Windows: its
// threads and its processes (a session's proxies and its companion are made there), however the
// process is made; the loop itself runs below everything else.
TEST(TaskLoop, ALowLoopRunsAtIdlePriorityAndWhatItMakesAtTheNormalOne) {
  struct Probe {
    Scheduling loop, thread, created, forked;
    std::promise<void> done;
    void Run() {
      loop = OwnScheduling();
      HANDLE handle = CreateThread(nullptr, 0, &RecordScheduling, &thread, 0, nullptr);
      WaitForSingleObject(handle, INFINITE);
      CloseHandle(handle);
      PROCESS_INFORMATION information{};
      STARTUPINFOW startup{};
      startup.cb = sizeof startup;
      std::u16string commandLine = u"/bin/sleep 30";
      if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                         &information)) {
        created = SchedulingOf(static_cast<pid_t>(information.dwProcessId));
        TerminateProcess(information.hProcess, 1);
        WaitForSingleObject(information.hProcess, INFINITE);
        CloseHandle(information.hThread);
        CloseHandle(information.hProcess);
      }
      // A library's own fork, as Boost.Process makes the companion.
      int report[2];
      if (pipe(report) == 0) {
        pid_t child = fork();
        if (child == 0) {
          Scheduling own = OwnScheduling();
          _exit(write(report[1], &own, sizeof own) == sizeof own ? 0 : 1);
        }
        if (read(report[0], &forked, sizeof forked) != sizeof forked) forked = {};
        testsupport::ReapChild(child, "the forked child");
        close(report[0]);
        close(report[1]);
      }
      done.set_value();
    }
  } probe;
  ::unsetenv("PARVO_TEST_NORMAL_PRIORITY");  // the setting every other test runs with
  const Scheduling normal = OwnScheduling();
  CAutoRefPtr<ITaskLoop> loop;
  loop.Attach(new STaskLoop);
  ASSERT_TRUE(loop->start("connect", ITaskLoop::Low));
  Post(loop, SFunctor0<Probe>(&probe, &Probe::Run));
  probe.done.get_future().wait();
  // Only a process that may raise a nice value again lowers the loop (root here).
  EXPECT_EQ(probe.loop, (Scheduling{normal.policy, geteuid() == 0 ? 19 : normal.nice}));
  EXPECT_EQ(probe.thread, normal);
  EXPECT_EQ(probe.created, normal);
  EXPECT_EQ(probe.forked, normal);
}

}  // namespace
