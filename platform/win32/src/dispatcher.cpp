#include "dispatcher.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <vector>

#include "win32/errors.h"
#include "win32/synch.h"
#include "win32/threads.h"

namespace win32 {

DispatcherMutex& DispatcherLock() {
  static DispatcherMutex* lock = new DispatcherMutex;
  return *lock;
}

struct Waiter {
  Waitable* const* objects = nullptr;
  DWORD count = 0;
  bool waitAll = false;
  DWORD threadId = 0;
  bool registered = false;  // on the objects' lists: its thread sleeps, or is about to
  bool done = false;        // satisfied; set under the dispatcher lock
  DWORD result = WAIT_TIMEOUT;
  // The waker lets go of the waiter under this mutex of the waiter's own, after it released the
  // dispatcher lock; the waiting thread may not return before it was let go.
  std::mutex wakeMutex;
  std::condition_variable wakeup;
  bool woken = false;
};

namespace {

// The waiters the calling thread satisfied under the dispatcher lock, to be woken once it lets go.
std::vector<Waiter*>& SatisfiedByThisThread() {
  thread_local std::vector<Waiter*> satisfied;
  return satisfied;
}

void LetGo(Waiter& waiter) {
  std::lock_guard lock(waiter.wakeMutex);
  waiter.woken = true;
  waiter.wakeup.notify_one();
}

// Sleeps until the waiter is let go, or until the deadline when one is given; true when it was
// let go.
bool SleepUntilLetGo(Waiter& waiter, const std::chrono::steady_clock::time_point* deadline) {
  std::unique_lock lock(waiter.wakeMutex);
  if (!deadline) {
    waiter.wakeup.wait(lock, [&] { return waiter.woken; });
    return true;
  }
  return waiter.wakeup.wait_until(lock, *deadline, [&] { return waiter.woken; });
}

}  // namespace

void DispatcherMutex::unlock() {
  auto& satisfied = SatisfiedByThisThread();
  mutex_.unlock();
  // Nothing else on this thread takes the list between the unlock and the end of this loop.
  for (Waiter* waiter : satisfied) LetGo(*waiter);
  satisfied.clear();
}

struct WaitOperation {
  // Satisfies the waiter when its condition holds; returns true when it did.
  static bool TrySatisfyLocked(Waiter& waiter) {
    auto* objects = waiter.objects;
    if (waiter.waitAll) {
      for (DWORD i = 0; i < waiter.count; ++i)
        if (!objects[i]->IsSignalledLocked(waiter.threadId)) return false;
      for (DWORD i = 0; i < waiter.count; ++i) objects[i]->AcquireLocked(waiter.threadId);
      Finish(waiter, WAIT_OBJECT_0);
      return true;
    }
    for (DWORD i = 0; i < waiter.count; ++i) {
      if (objects[i]->IsSignalledLocked(waiter.threadId)) {
        objects[i]->AcquireLocked(waiter.threadId);
        Finish(waiter, WAIT_OBJECT_0 + i);
        return true;
      }
    }
    return false;
  }

  static void Register(Waiter& waiter) {
    for (DWORD i = 0; i < waiter.count; ++i) waiter.objects[i]->waiters_.push_back(&waiter);
    waiter.registered = true;
  }

  static void Unregister(Waiter& waiter) {
    for (DWORD i = 0; i < waiter.count; ++i) waiter.objects[i]->waiters_.remove(&waiter);
  }

  static void Finish(Waiter& waiter, DWORD result) {
    waiter.done = true;
    waiter.result = result;
    if (waiter.registered) SatisfiedByThisThread().push_back(&waiter);
  }

  static void Wake(Waitable& object) {
    // Waiters unregister themselves when satisfied, so walk a copy.
    std::vector<Waiter*> waiting(object.waiters_.begin(), object.waiters_.end());
    for (auto* waiter : waiting) {
      if (waiter->done) continue;
      if (TrySatisfyLocked(*waiter)) Unregister(*waiter);
      if (!object.IsSignalledLocked(0)) break;
    }
  }
};

void Waitable::WakeWaitersLocked() { WaitOperation::Wake(*this); }

}  // namespace win32

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  using namespace win32;
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::shared_ptr<Waitable> held[MAXIMUM_WAIT_OBJECTS];  // keeps the objects alive while we wait
  Waitable* objects[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < count; ++i) {
    held[i] = LookupHandleAs<Waitable>(handles[i]);
    if (!held[i]) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects[i] = held[i].get();
  }
  Waiter waiter;
  waiter.objects = objects;
  waiter.count = count;
  waiter.waitAll = waitAll != FALSE;
  waiter.threadId = GetCurrentThreadId();

  std::unique_lock lock(DispatcherLock());
  if (WaitOperation::TrySatisfyLocked(waiter)) return waiter.result;
  if (milliseconds == 0) return WAIT_TIMEOUT;
  WaitOperation::Register(waiter);
  lock.unlock();
  std::chrono::steady_clock::time_point deadline;
  if (milliseconds != INFINITE) deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  if (SleepUntilLetGo(waiter, milliseconds == INFINITE ? nullptr : &deadline)) return waiter.result;
  lock.lock();
  if (!waiter.done) {
    WaitOperation::Unregister(waiter);
    return WAIT_TIMEOUT;
  }
  // Satisfied just as the time ran out: its waker still has to let go of it.
  lock.unlock();
  SleepUntilLetGo(waiter, nullptr);
  return waiter.result;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}
