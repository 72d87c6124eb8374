/*
 * Runs posted tasks one at a time, in posting order, on one worker thread. mutex_ guards the queue
 * and the flags, and wake_ wakes the worker when a task arrives or stop begins. stop drops pending
 * tasks, waits for the running one and allows a new start afterwards.
 */
#include "soui/STaskLoop.h"

#include <pthread.h>

#include "win32/thread_priority.h"

namespace SOUI {

STaskLoop::~STaskLoop() { stop(); }

bool STaskLoop::start(const char* name, Priority priority) {
  std::lock_guard lock(mutex_);
  if (running_) return false;
  // A null name is stored as empty.
  name_ = name ? name : "";
  running_ = true;
  stopping_ = false;
  thread_ = std::thread(&STaskLoop::Run, this, priority);
  return true;
}

void STaskLoop::stop() {
  // Thread and queue are moved out under the lock so the join happens outside it; joining while
  // holding mutex_ would deadlock, because Run needs it to wake and return. The dropped tasks are
  // destroyed after the last lock is released.
  std::thread thread;
  std::deque<std::unique_ptr<IRunnable>> dropped;
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    stopping_ = true;
    dropped.swap(tasks_);
    thread.swap(thread_);
  }
  wake_.notify_all();
  if (thread.joinable()) thread.join();
  // running_ stays true until the join ends, so a start during stop returns false instead of
  // replacing thread_.
  std::lock_guard lock(mutex_);
  running_ = false;
}

long STaskLoop::postTask(const IRunnable* task) {
  if (!task) return -1;
  // Cloned before locking, so the caller keeps its own task. Ids count up from nextId_, and -1
  // means rejected: a null task, a loop not started, or one stopping.
  std::unique_ptr<IRunnable> copy(task->clone());
  long id;
  {
    std::lock_guard lock(mutex_);
    if (!running_ || stopping_) return -1;
    tasks_.push_back(std::move(copy));
    id = nextId_++;
  }
  wake_.notify_one();
  return id;
}

int STaskLoop::getTaskCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(tasks_.size());
}

bool STaskLoop::isRunning() const {
  std::lock_guard lock(mutex_);
  // Already false while a stop is in progress.
  return running_ && !stopping_;
}

std::string STaskLoop::getName() const {
  std::lock_guard lock(mutex_);
  return name_;
}

void STaskLoop::Run(Priority priority) {
  {
    std::lock_guard lock(mutex_);
    // Thread names hold at most 15 characters plus the terminator, and longer ones make the call
    // fail, so the name is cut.
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  }
  // A loop made by a loop of another priority would otherwise keep that one's.
  if (priority == Low)
    win32::RunAtIdlePriority();
  else
    win32::RunAtNormalPriority();
  for (;;) {
    std::unique_ptr<IRunnable> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
      // Checked before the queue, so a stop ends the loop even with tasks still queued.
      if (stopping_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Run outside the lock, so a long task blocks neither postTask nor stop.
    task->run();
  }
}

}  // namespace SOUI

