// The jobs the worker pools run and the source a pool takes them from.
#pragma once

#include "win32/types.h"

namespace nfapi {

class ThreadJob {
 public:
  virtual void Execute() = 0;

 protected:
  ~ThreadJob() = default;
};

class ThreadJobSource {
 public:
  virtual ThreadJob* GetNextJob() = 0;
  virtual void JobFinished(ThreadJob* job) = 0;
  virtual void ThreadStarted() = 0;
  virtual void ThreadStopped() = 0;

 protected:
  ~ThreadJobSource() = default;
};

// The client's own threads (the I/O thread and the pool workers) mark themselves, so that an
// operation that would wait for them can refuse to run on one of them.
void MarkClientThread();
bool IsClientThread();

}  // namespace nfapi
