// A recursive lock that knows its owner and depth, so that a handler call can be made with it
// fully released however deeply the caller had entered it.
#pragma once

#include <atomic>
#include <mutex>

#include "win32/synch.h"
#include "win32/threads.h"

namespace nfapi {

class CriticalSection {
 public:
  CriticalSection() { InitializeCriticalSectionAndSpinCount(&section_, 4000); }
  ~CriticalSection() { DeleteCriticalSection(&section_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() {
    DWORD self = GetCurrentThreadId();
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++depth_;
      return;
    }
    EnterCriticalSection(&section_);
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
  }
  // Enter without waiting; false when another thread holds the lock.
  bool TryEnter() {
    DWORD self = GetCurrentThreadId();
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++depth_;
      return true;
    }
    if (!TryEnterCriticalSection(&section_)) return false;
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
    return true;
  }
  void Leave() {
    if (--depth_ > 0) return;
    owner_.store(0, std::memory_order_relaxed);
    LeaveCriticalSection(&section_);
  }
  bool HeldByCaller() const { return owner_.load(std::memory_order_relaxed) == GetCurrentThreadId(); }

  // Leaves every level the caller holds and returns how many; 0 when it held none.
  int LeaveFully() {
    if (!HeldByCaller()) return 0;
    int depth = depth_;
    depth_ = 1;
    Leave();
    return depth;
  }
  void EnterAgain(int depth) {
    if (depth == 0) return;
    Enter();
    depth_ = depth;
  }

 private:
  CRITICAL_SECTION section_;
  std::atomic<DWORD> owner_{0};
  int depth_ = 0;
};

class AutoLock {
 public:
  explicit AutoLock(CriticalSection& lock) : lock_(lock) { lock_.Enter(); }
  // For a lock the caller has entered already: left at the end of the scope.
  AutoLock(CriticalSection& lock, std::adopt_lock_t) : lock_(lock) {}
  virtual ~AutoLock() { lock_.Leave(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  CriticalSection& lock_;
};

// Releases the lock completely for its scope and takes it back to the same depth.
class AutoUnlock {
 public:
  explicit AutoUnlock(CriticalSection& lock) : lock_(lock), depth_(lock.LeaveFully()) {}
  virtual ~AutoUnlock() { lock_.EnterAgain(depth_); }
  AutoUnlock(const AutoUnlock&) = delete;
  AutoUnlock& operator=(const AutoUnlock&) = delete;

 private:
  CriticalSection& lock_;
  int depth_;
};

}  // namespace nfapi
