/*
 * Runs a set of worker threads that each take at most one job from a ThreadJobSource each time the
 * auto-reset job event fires, until the manual-reset stop event is set. Each thread calls
 * ThreadStarted on the source before its loop and ThreadStopped after it, so the source must exist
 * before Start. Stop sets the stop event and joins every thread before their handles close.
 */
#include "job_thread_pool.h"

#include "win32/handles.h"
#include "win32/sysinfo.h"
#include "win32/threads.h"

namespace nfapi {

namespace {
// Per-thread flag, set by MarkClientThread, which every worker of these pools calls first thing.
thread_local bool t_clientThread = false;
}  // namespace

void MarkClientThread() { t_clientThread = true; }
bool IsClientThread() { return t_clientThread; }

JobThreadPool::JobThreadPool()
    : jobEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)), stopEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

JobThreadPool::~JobThreadPool() {
  Stop();
  CloseHandle(jobEvent_);
  CloseHandle(stopEvent_);
}

void JobThreadPool::Start(int count, ThreadJobSource* source) {
  source_ = source;
  // Cleared so a stopped pool can start again, since the manual-reset stop event stays set after
  // Stop.
  ResetEvent(stopEvent_);
  if (count < 1) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    count = info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
  }
  for (int i = 0; i < count; ++i)
    if (HANDLE thread = CreateThread(nullptr, 0, &JobThreadPool::WorkerThread, this, 0, nullptr))
      threads_.push_back(thread);
}

void JobThreadPool::Stop() {
  SetEvent(stopEvent_);
  for (HANDLE thread : threads_) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  threads_.clear();
}

DWORD JobThreadPool::WorkerThread(LPVOID parameter) {
  auto* pool = static_cast<JobThreadPool*>(parameter);
  MarkClientThread();
  pool->source_->ThreadStarted();
  HANDLE events[] = {pool->stopEvent_, pool->jobEvent_};
  // The stop event comes first in the array, so when both are set the thread ends instead of
  // taking another job. One Wake releases one waiting thread, and GetNextJob may still find
  // nothing.
  while (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
    if (ThreadJob* job = pool->source_->GetNextJob()) {
      job->Execute();
      pool->source_->JobFinished(job);
    }
  }
  pool->source_->ThreadStopped();
  return 0;
}

}  // namespace nfapi
