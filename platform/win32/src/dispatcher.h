// Waitable kernel objects and the waits on them. Each object has a dispatcher lock of its own,
// guarding its signal state and its list of waiters; a wait on several objects takes their
// locks in address order. A signal satisfies the waiter that began waiting last first, as a
// completion port wakes its threads, so a thread that just waited, and is still hot, runs
// again. An auto-reset event wakes exactly one waiter: the one it satisfies. A thread waiting on
// an object whose signal a pump brings (win32/wait_pump.h) pumps while it waits, when its turn.
#pragma once

#include <memory>
#include <mutex>

#include "handle_table.h"
#include "wait_pump.h"

namespace win32 {

struct Waiter;
struct WaitLink;

// An object's dispatcher lock. Which waiters a signal satisfies is decided while it is held;
// their threads are woken only once it is released, so that a woken thread does not run
// straight into the lock its waker still holds and sleep a second time.
class DispatcherMutex {
 public:
  void lock() { mutex_.lock(); }
  void unlock();

 private:
  std::mutex mutex_;
};

class Waitable : public KernelObject {
 public:
  // Both are called with the object's dispatcher lock held.
  virtual bool IsSignalledLocked(DWORD threadId) const = 0;
  // Consumes the signal on behalf of a satisfied waiter (auto-reset, mutex ownership).
  virtual void AcquireLocked(DWORD threadId) {}
  // The pump whose frames will signal the object, for a waiting thread to pump; null for none.
  virtual std::shared_ptr<WaitPump> SignallerLocked() const { return nullptr; }

 protected:
  DispatcherMutex& DispatcherLock() const { return lock_; }
  // Call with the dispatcher lock held after the object became signalled.
  void WakeWaitersLocked();

 private:
  friend struct WaitOperation;
  mutable DispatcherMutex lock_;
  WaitLink* waiters_ = nullptr;  // the most recent first
};

}  // namespace win32
