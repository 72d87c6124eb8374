// Waitable kernel objects and the waits on them. One dispatcher lock guards every object's
// signal state and waiter list, as the NT dispatcher does: a signal satisfies waiters in the
// order they began waiting, so an auto-reset event wakes exactly one of them.
#pragma once

#include <list>
#include <mutex>

#include "handle_table.h"

namespace win32 {

struct Waiter;

class Waitable : public KernelObject {
 public:
  // Both are called with the dispatcher lock held.
  virtual bool IsSignalledLocked(DWORD threadId) const = 0;
  // Consumes the signal on behalf of a satisfied waiter (auto-reset, mutex ownership).
  virtual void AcquireLocked(DWORD threadId) {}

 protected:
  // Call with the dispatcher lock held after the object became signalled.
  void WakeWaitersLocked();

 private:
  friend struct WaitOperation;
  std::list<Waiter*> waiters_;
};

// The dispatcher lock. Which waiters a signal satisfies is decided while it is held; their
// threads are woken only once it is released, so that a woken thread does not run straight
// into the lock its waker still holds and sleep a second time.
class DispatcherMutex {
 public:
  void lock() { mutex_.lock(); }
  void unlock();

 private:
  std::mutex mutex_;
};

DispatcherMutex& DispatcherLock();

}  // namespace win32
