#pragma once

// The jobs that the workers of a ThreadPool run. The workers call it concurrently; it does its
// own locking.
class ThreadJobSource {
 public:
  // Runs pending work on the calling worker. A source with more work than one call handles
  // signals the pool again before it returns, so that the workers pass the wake-up along.
  virtual void Execute() = 0;
  // Each worker calls these once, at its start and before it ends.
  virtual void ThreadStarted() = 0;
  virtual void ThreadStopped() = 0;

 protected:
  ~ThreadJobSource() = default;
};
