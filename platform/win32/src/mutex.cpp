/*
 * Implements Win32 mutexes as Waitables guarded by the dispatcher lock: an owner thread and a
 * count make them recursive, and they are signalled when free or when the asking thread already
 * owns them. Within the process, named mutexes are shared through a table of weak pointers. Across
 * processes, a NamedObjectLock file tells whether the name already existed. CreateMutexW grants
 * initial ownership only to a new mutex, and ReleaseMutex wakes waiters once the count returns to
 * zero.
 */
#include "win32/mutex.h"

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "dispatcher.h"
#include "named_object_lock.h"
#include "win32/errors.h"
#include "win32/threads.h"

namespace win32 {
namespace {

class Mutex final : public Waitable {
 public:
  explicit Mutex(std::unique_ptr<NamedObjectLock> lock) : lock_(std::move(lock)) {}

  // Signalled for its current owner too, so a thread can acquire it again without blocking.
  bool IsSignalledLocked(DWORD threadId) const override { return count_ == 0 || owner_ == threadId; }
  // Each acquire adds one, so a thread that waited twice must release twice.
  void AcquireLocked(DWORD threadId) override {
    owner_ = threadId;
    ++count_;
  }

  bool Release(DWORD threadId) {
    std::lock_guard lock(DispatcherLock());
    // A release by a thread that is not the owner, or of an unowned mutex, fails and changes
    // nothing.
    if (count_ == 0 || owner_ != threadId) return false;
    if (--count_ == 0) {
      owner_ = 0;
      // Waiters are woken only when the last recursive hold is released.
      WakeWaitersLocked();
    }
    return true;
  }

  void TakeInitialOwnership(DWORD threadId) {
    std::lock_guard lock(DispatcherLock());
    AcquireLocked(threadId);
  }

 private:
  // Keeps the name's lock file open, together with its read lock, for as long as the mutex lives.
  std::unique_ptr<NamedObjectLock> lock_;  // null for an unnamed mutex
  DWORD owner_ = 0;
  unsigned count_ = 0;
};

// The named mutexes this process has open, so that a second open of a name within the process
// meets the same mutex, as it would on Windows.
struct NameTable {
  std::mutex mutex;
  // Weak pointers let a mutex die with its last handle; an expired entry is replaced the next time
  // that name is created.
  std::map<std::u16string, std::weak_ptr<Mutex>> mutexes;
};
NameTable& Names() {
  static NameTable* table = new NameTable;
  return *table;
}

DWORD ErrorOfErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG: return ERROR_INVALID_PARAMETER;
    // Any other errno is reported as path not found.
    default: return ERROR_PATH_NOT_FOUND;
  }
}

}  // namespace
}  // namespace win32

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  using namespace win32;
  std::shared_ptr<Mutex> mutex;
  bool existed = false;
  // An empty name is treated like a null one and gives an unnamed mutex.
  if (name && *name) {
    NameTable& names = Names();
    std::lock_guard lock(names.mutex);
    // operator[] inserts an empty entry when the name is absent, so a failed open erases that
    // entry again.
    mutex = names.mutexes[name].lock();
    existed = mutex != nullptr;
    if (!mutex) {
      auto objectLock = std::make_unique<NamedObjectLock>();
      if (!objectLock->Open(name)) {
        names.mutexes.erase(name);
        SetLastError(ErrorOfErrno(errno));
        return nullptr;
      }
      // Reports whether another process already holds the name's lock file, not only this process.
      existed = objectLock->Existed();
      mutex = std::make_shared<Mutex>(std::move(objectLock));
      names.mutexes[name] = mutex;
    }
  } else {
    mutex = std::make_shared<Mutex>(nullptr);
  }
  // Only a newly created mutex can be taken at creation; opening an existing one never takes
  // ownership.
  if (initialOwner && !existed) mutex->TakeInitialOwnership(GetCurrentThreadId());
  HANDLE handle = InsertHandle(mutex);
  // ERROR_ALREADY_EXISTS comes with a valid handle, so callers tell a new mutex from an existing
  // one by GetLastError after success.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

BOOL ReleaseMutex(HANDLE handle) {
  auto mutex = win32::LookupHandleAs<win32::Mutex>(handle);
  if (!mutex) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Release itself checks that the calling thread owns the mutex.
  if (!mutex->Release(GetCurrentThreadId())) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}
