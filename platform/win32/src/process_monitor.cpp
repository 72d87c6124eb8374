/*
 * Runs one detached thread that waits with epoll on the pidfds of watched processes. When a pidfd
 * becomes readable, the thread either calls its listener or collects the child and closes the
 * pidfd. Watch registers a pidfd under a weak listener, Collect registers it with no listener and
 * marks it for collection, and Forget drops a registration. Each registration fires at most once,
 * because the thread removes it from both the map and the epoll set before acting.
 */
#include "process_monitor.h"
#include "win32/thread_priority.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>
#include <mutex>
#include <thread>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace win32 {
namespace {

class ProcessMonitor {
 public:
  ProcessMonitor() : epoll_(epoll_create1(EPOLL_CLOEXEC)) { StartNormalThread([this] { Run(); }).detach(); }

  void Watch(int pidfd, std::weak_ptr<ProcessEndListener> listener, bool collect = false) {
    std::lock_guard lock(mutex_);
    listeners_[pidfd] = std::move(listener);
    if (collect) collected_.insert(pidfd);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = pidfd;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, pidfd, &event);
  }

  void Forget(int pidfd) {
    std::lock_guard lock(mutex_);
    if (listeners_.erase(pidfd)) epoll_ctl(epoll_, EPOLL_CTL_DEL, pidfd, nullptr);
  }

  void Collect(int pidfd) { Watch(pidfd, std::weak_ptr<ProcessEndListener>(), true); }

 private:
  void Run() {
    epoll_event events[16];
    for (;;) {
      int count = epoll_wait(epoll_, events, 16, -1);
      for (int i = 0; i < count; ++i) {
        std::shared_ptr<ProcessEndListener> listener;
        int pidfd = events[i].data.fd;
        {
          std::lock_guard lock(mutex_);
          auto found = listeners_.find(pidfd);
          if (found == listeners_.end()) continue;
          // The listener may already be gone; lock() then yields null and nothing is called.
          listener = found->second.lock();
          listeners_.erase(found);
          epoll_ctl(epoll_, EPOLL_CTL_DEL, pidfd, nullptr);
          if (collected_.erase(pidfd)) {
            siginfo_t info{};
            waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG);
            close(pidfd);
            continue;
          }
        }
        // Called after the mutex is released, so the listener can call Watch again without
        // deadlock.
        if (listener) listener->OnProcessEnded();
      }
    }
  }

  const int epoll_;
  std::mutex mutex_;
  std::map<int, std::weak_ptr<ProcessEndListener>> listeners_;
  std::set<int> collected_;  // pidfds of ours, closed once their child is collected
};

ProcessMonitor& Monitor() {
  // Never deleted, so the detached thread never touches a destroyed monitor.
  static ProcessMonitor* monitor = new ProcessMonitor;  // its thread runs to the process's end
  return *monitor;
}

}  // namespace

void WatchProcessEnd(int pidfd, std::weak_ptr<ProcessEndListener> listener) {
  Monitor().Watch(pidfd, std::move(listener));
}

void ForgetProcessEnd(int pidfd) { Monitor().Forget(pidfd); }

void CollectChildWhenEnded(int pidfd) { Monitor().Collect(pidfd); }

int CollectChildWithin(int pidfd, int milliseconds) {
  pollfd ended{pidfd, POLLIN, 0};
  int ready;
  // Retries a poll cut short by a signal; a timeout or any other error falls through to the
  // hand-off below.
  do ready = poll(&ended, 1, milliseconds);
  while (ready < 0 && errno == EINTR);
  siginfo_t info{};
  if (ready <= 0 ||
      waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG) != 0 ||
      info.si_pid == 0) {
    CollectChildWhenEnded(pidfd);
    return -1;
  }
  close(pidfd);
  // For example, a child killed by signal 9 yields 137.
  return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

}  // namespace win32
