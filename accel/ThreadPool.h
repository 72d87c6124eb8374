#pragma once

#include <windows.h>

#include <vector>

#include "EventHolder.h"
#include "ThreadJobSource.h"

// A fixed set of workers, one per processor, that sleep until a job is signalled and then let
// the job source run it. Destruction stops the workers.
class ThreadPool {
 public:
  ThreadPool() = default;
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Starts one worker per processor (one when the system reports none); always true. A worker
  // that cannot be started is left out.
  bool Start(ThreadJobSource* source);
  // Ends every worker and waits for each.
  void Stop();
  // Wakes one waiting worker.
  void SignalJob();

 private:
  static DWORD WINAPI WorkerThread(LPVOID self);
  void Work();

  ThreadJobSource* m_source = nullptr;
  std::vector<HANDLE> m_threads;
  EventHolder m_jobEvent;
  EventHolder m_stopEvent{true};
};
