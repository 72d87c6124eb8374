#include "dispatcher.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "win32/errors.h"
#include "win32/synch.h"
#include "win32/threads.h"

namespace win32 {

std::mutex& DispatcherLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

struct Waiter {
  std::vector<Waitable*> objects;
  bool waitAll = false;
  DWORD threadId = 0;
  bool done = false;
  DWORD result = WAIT_TIMEOUT;
  std::condition_variable wakeup;
};

struct WaitOperation {
  // Satisfies the waiter when its condition holds; returns true when it did.
  static bool TrySatisfyLocked(Waiter& waiter) {
    auto& objects = waiter.objects;
    if (waiter.waitAll) {
      for (auto* object : objects)
        if (!object->IsSignalledLocked(waiter.threadId)) return false;
      for (auto* object : objects) object->AcquireLocked(waiter.threadId);
      Finish(waiter, WAIT_OBJECT_0);
      return true;
    }
    for (size_t i = 0; i < objects.size(); ++i) {
      if (objects[i]->IsSignalledLocked(waiter.threadId)) {
        objects[i]->AcquireLocked(waiter.threadId);
        Finish(waiter, WAIT_OBJECT_0 + static_cast<DWORD>(i));
        return true;
      }
    }
    return false;
  }

  static void Register(Waiter& waiter) {
    for (auto* object : waiter.objects) object->waiters_.push_back(&waiter);
  }

  static void Unregister(Waiter& waiter) {
    for (auto* object : waiter.objects) object->waiters_.remove(&waiter);
  }

  static void Finish(Waiter& waiter, DWORD result) {
    waiter.done = true;
    waiter.result = result;
    waiter.wakeup.notify_one();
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
  std::vector<std::shared_ptr<Waitable>> held;  // keeps the objects alive while we wait
  held.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    auto object = LookupHandleAs<Waitable>(handles[i]);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    held.push_back(std::move(object));
  }
  Waiter waiter;
  waiter.waitAll = waitAll != FALSE;
  waiter.threadId = GetCurrentThreadId();
  for (auto& object : held) waiter.objects.push_back(object.get());

  std::unique_lock lock(DispatcherLock());
  if (WaitOperation::TrySatisfyLocked(waiter)) return waiter.result;
  if (milliseconds == 0) return WAIT_TIMEOUT;
  WaitOperation::Register(waiter);
  if (milliseconds == INFINITE) {
    waiter.wakeup.wait(lock, [&] { return waiter.done; });
  } else {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    waiter.wakeup.wait_until(lock, deadline, [&] { return waiter.done; });
  }
  if (!waiter.done) {
    WaitOperation::Unregister(waiter);
    return WAIT_TIMEOUT;
  }
  return waiter.result;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}
