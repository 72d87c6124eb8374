// Completion ports and the handles that complete through them. The threads that wait on a port
// wait for its sockets' readiness themselves, as the kernel's completion of an overlapped
// operation needs no thread between: while nothing is queued, one waiting thread waits on the
// port's readiness set, performs the operations that became ready and returns their
// completions; the others sleep, the most recent on top, and a packet wakes the one on top.
// When no thread has waited on the port for a while, the reactor thread does its sockets' I/O.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "futex.h"
#include "handle_table.h"
#include "readiness_set.h"

namespace win32 {

struct CompletionPacket {
  ULONG_PTR key = 0;
  DWORD bytes = 0;
  OVERLAPPED* overlapped = nullptr;
  DWORD error = 0;  // Win32 code; 0 for a successful operation or a posted packet
};

// Lock order: a socket's lock, then its port's; the port's lock is held for no I/O and no wait.
class CompletionPort final : public KernelObject, public std::enable_shared_from_this<CompletionPort> {
 public:
  CompletionPort();

  // Dropped once the port is closed.
  void Post(const CompletionPacket& packet);
  // false when nothing was dequeued; reason is WAIT_TIMEOUT or ERROR_ABANDONED_WAIT_0.
  bool Dequeue(DWORD milliseconds, CompletionPacket& packet, DWORD& reason);
  // Reports readiness of fd to the socket under handle to the port's threads from now on;
  // false when it cannot.
  bool Watch(int fd, HANDLE handle);
  void OnHandleClosed() override;

  // For the reactor thread: no thread is waiting on the port now, and none came since the last
  // call.
  bool AwaySinceLastLook();
  bool IsAway();

 private:
  struct Sleeper {
    FutexWord woken{0};  // set under the port's lock
    Sleeper* below = nullptr;
  };

  // Wakes the sleeper on top, if any, once the lock is released; false when none sleeps.
  bool WakeOneLocked(std::unique_lock<std::mutex>& lock);
  void RemoveSleeperLocked(Sleeper& sleeper);

  std::mutex mutex_;
  std::deque<CompletionPacket> packets_;
  Sleeper* sleepers_ = nullptr;
  unsigned present_ = 0;            // threads in Dequeue
  unsigned long long arrivals_ = 0;  // threads that entered Dequeue, ever
  unsigned long long arrivalsSeen_ = 0;
  bool polling_ = false;      // a thread waits on the readiness set
  bool interrupted_ = false;  // and was told to come back
  // The polling thread has not yet returned from its wait: only then does a packet need to
  // interrupt it. Set under the lock; cleared by the polling thread alone, without it.
  std::atomic<bool> pollerAsleep_{false};
  bool watching_ = false;     // the set holds a socket
  bool closed_ = false;
  const std::shared_ptr<ReadinessSet> readiness_;
};

// A kernel object whose overlapped operations complete through a port.
class CompletionTarget {
 public:
  virtual ~CompletionTarget() = default;
  // false when the object already has a port.
  virtual bool AssociatePort(std::shared_ptr<CompletionPort> port, ULONG_PTR key) = 0;
};

}  // namespace win32
