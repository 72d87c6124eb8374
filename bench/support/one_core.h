#pragma once
// The one-core reference a bench prints beside a figure: the same work with the threads that
// hand it to each other held on a single core, where a wake costs a few microseconds instead of
// a cross-core interrupt. For the reference only: the program itself never pins a thread.
#include <sched.h>
#include <sys/types.h>

#include <functional>
#include <vector>

namespace bench {

// The thread ids of one process (0 for this one), from /proc.
std::vector<pid_t> ThreadsOf(pid_t process = 0);

// The threads of every process /proc shows: in a PID namespace of the bench's own, the whole
// chain it runs.
std::vector<pid_t> EveryThread();

// Holds the threads `threads` lists on the first core this process may run on (a listed thread
// that starts another starts it there too); when it goes, gives the cores the calling thread had
// to those threads and to the ones `threads` lists then.
class OneCoreHold {
 public:
  using Threads = std::function<std::vector<pid_t>()>;
  explicit OneCoreHold(Threads threads);
  ~OneCoreHold();
  OneCoreHold(const OneCoreHold&) = delete;
  OneCoreHold& operator=(const OneCoreHold&) = delete;
  // Whether every thread listed was held.
  bool Held() const { return held_; }

 private:
  Threads threads_;
  std::vector<pid_t> heldThreads_;
  cpu_set_t free_{};
  bool held_ = true;
};

}  // namespace bench
