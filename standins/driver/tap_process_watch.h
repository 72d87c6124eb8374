// The tapped processes, each watched through a pidfd from its first connection on, so that what
// a process leaves open when it ends is closed for it. Runs on kestrixd's one thread.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>

#include "event_loop.h"

namespace kestrixd {

class TapProcessWatch {
 public:
  using Ended = std::function<void(pid_t pid)>;

  TapProcessWatch(EventLoop& loop, Ended ended) : loop_(loop), ended_(std::move(ended)) {}
  ~TapProcessWatch();
  TapProcessWatch(const TapProcessWatch&) = delete;
  TapProcessWatch& operator=(const TapProcessWatch&) = delete;

  // Watches the process unless it is watched already; one that cannot be watched is not.
  void Watch(pid_t pid);

 private:
  void OnEnded(pid_t pid);

  EventLoop& loop_;
  const Ended ended_;
  std::map<pid_t, int> pidfds_;  // each readable once its process has ended
};

}  // namespace kestrixd
