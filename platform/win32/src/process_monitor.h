// Watches the pidfds of open process handles, so that a process handle becomes signalled when
// its process ends even while nobody polls it. One hidden thread, started on first use.
#pragma once

#include <memory>

namespace win32 {

class ProcessEndListener {
 public:
  virtual ~ProcessEndListener() = default;
  // Called once on the monitor's thread when the process has ended; takes no lock of the caller's.
  virtual void OnProcessEnded() = 0;
};

// The listener is held weakly: a handle closed before its process ends is simply forgotten.
void WatchProcessEnd(int pidfd, std::weak_ptr<ProcessEndListener> listener);
void ForgetProcessEnd(int pidfd);
// Takes the pidfd of a child of ours that nobody waits for: once it ends it is collected (so it
// leaves no zombie) and the pidfd is closed.
void CollectChildWhenEnded(int pidfd);
// Takes the pidfd of a child of ours and waits up to `milliseconds` for it to end. When it ended,
// it is collected and its exit status (128 + the signal when a signal ended it) is returned;
// otherwise it is handed to CollectChildWhenEnded and the result is -1.
int CollectChildWithin(int pidfd, int milliseconds);

}  // namespace win32
