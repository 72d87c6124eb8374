// Worker threads that run one job per wake-up from their job source until stopped.
#pragma once

#include <vector>

#include "thread_job.h"
#include "win32/synch.h"

namespace nfapi {

class JobThreadPool {
 public:
  JobThreadPool();
  ~JobThreadPool();
  JobThreadPool(const JobThreadPool&) = delete;
  JobThreadPool& operator=(const JobThreadPool&) = delete;

  // count below 1: one thread per processor. Keeps the threads that could be created.
  void Start(int count, ThreadJobSource* source);
  // Waits for every thread to end.
  void Stop();
  void Wake() { SetEvent(jobEvent_); }
  int ThreadCount() const { return static_cast<int>(threads_.size()); }

 private:
  static DWORD WorkerThread(LPVOID pool);

  ThreadJobSource* source_ = nullptr;
  std::vector<HANDLE> threads_;
  HANDLE jobEvent_;
  HANDLE stopEvent_;
};

}  // namespace nfapi
