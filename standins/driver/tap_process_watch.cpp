/*
 * Keeps one pidfd per tapped process in pidfds_, registered with the event loop; when one turns
 * readable, its entry and pidfd are dropped and ended_ is told the pid.
 */
#include "tap_process_watch.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace kestrixd {

TapProcessWatch::~TapProcessWatch() {
  for (auto& [pid, pidfd] : pidfds_) {
    loop_.Forget(pidfd);
    close(pidfd);
  }
}

void TapProcessWatch::Watch(pid_t pid) {
  if (pidfds_.count(pid)) return;
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return;
  pidfds_[pid] = pidfd;
  loop_.Watch(pidfd, [this, pid](std::uint32_t) { OnEnded(pid); });
}

void TapProcessWatch::OnEnded(pid_t pid) {
  auto found = pidfds_.find(pid);
  if (found == pidfds_.end()) return;
  int pidfd = found->second;
  // Erased before ended_ runs, so a later Watch of the same pid opens a fresh pidfd.
  pidfds_.erase(found);
  loop_.Forget(pidfd);
  close(pidfd);
  ended_(pid);
}

}  // namespace kestrixd
