#include "dispatcher.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "futex.h"
#include "win32/errors.h"
#include "win32/synch.h"
#include "win32/threads.h"

namespace win32 {

// A waiter's place in the list of one of the objects it waits on.
struct WaitLink {
  WaitLink* previous = nullptr;
  WaitLink* next = nullptr;
  Waiter* waiter = nullptr;
  DWORD index = 0;      // of the object in the wait
  bool linked = false;  // changed under the object's lock
};

// Where a sleeping waiter is; the word its thread sleeps on.
enum WaiterState : std::uint32_t {
  kWaiting = 0,
  kClaimed = 1,    // a waker satisfied it and has yet to let go of it
  kSatisfied = 2,  // let go: its result stands and no waker touches it again
  kWithdrawn = 3,  // its time ran out, or it is leaving after a recheck
  kRecheck = 4,    // waiting for all: one of its objects was signalled, so it looks at all again
};

struct Waiter {
  Waitable* const* objects = nullptr;
  DWORD count = 0;
  bool waitAll = false;
  DWORD threadId = 0;
  FutexWord state{kWaiting};
  DWORD result = WAIT_TIMEOUT;
  WaitPump* pump = nullptr;  // the one its thread pumps, if any; kept until the wait returns
  PumpingWaiter pumping;
  WaitLink links[MAXIMUM_WAIT_OBJECTS];
};

namespace {

// The waiters the calling thread satisfied under a dispatcher lock, to be let go once it is
// released.
std::vector<Waiter*>& SatisfiedByThisThread() {
  thread_local std::vector<Waiter*> satisfied;
  return satisfied;
}

// A waiter that pumps does not sleep on its state: its pump's wait is interrupted instead. The
// waiter cannot leave meanwhile (a waker claimed it, or holds a lock it needs), so its pump lives.
void InterruptPumping(Waiter& waiter) {
  if (waiter.pumping.asleep.load(std::memory_order_seq_cst)) waiter.pump->Interrupt();
}

// Joins the pump of a wait's objects for as long as the wait lasts.
class PumpTurn {
 public:
  explicit PumpTurn(std::shared_ptr<WaitPump> pump)
      : pump_(std::move(pump)), role_(pump_ ? pump_->Join() : PumpRole::kNone) {}
  ~PumpTurn() { Leave(); }
  PumpTurn(const PumpTurn&) = delete;
  PumpTurn& operator=(const PumpTurn&) = delete;

  WaitPump* Pumping() const { return role_ == PumpRole::kPumping ? pump_.get() : nullptr; }
  void Leave() {
    if (role_ != PumpRole::kNone) pump_->Leave(role_);
    role_ = PumpRole::kNone;
  }

 private:
  std::shared_ptr<WaitPump> pump_;
  PumpRole role_;
};

}  // namespace

void DispatcherMutex::unlock() {
  auto& satisfied = SatisfiedByThisThread();
  mutex_.unlock();
  // Nothing else on this thread takes the list between the unlock and the end of this loop.
  for (Waiter* waiter : satisfied) {
    InterruptPumping(*waiter);
    waiter->state.store(kSatisfied, std::memory_order_release);
    FutexWake(&waiter->state, 1);  // the waiter may have returned already: only its address is used
  }
  satisfied.clear();
}

struct WaitOperation {
  // The dispatcher locks of a wait's objects, taken in address order, each once.
  class Locks {
   public:
    Locks(Waitable* const* objects, DWORD count) : count_(count) {
      std::copy(objects, objects + count, sorted_);
      std::sort(sorted_, sorted_ + count);
      count_ = static_cast<DWORD>(std::unique(sorted_, sorted_ + count) - sorted_);
      Lock();
    }
    ~Locks() {
      if (held_) Unlock();
    }
    void Lock() {
      for (DWORD i = 0; i < count_; ++i) sorted_[i]->lock_.lock();
      held_ = true;
    }
    void Unlock() {
      for (DWORD i = count_; i-- > 0;) sorted_[i]->lock_.unlock();
      held_ = false;
    }

   private:
    Waitable* sorted_[MAXIMUM_WAIT_OBJECTS];
    DWORD count_;
    bool held_ = false;
  };

  // With every object's lock held: satisfies the waiter when its condition holds.
  static bool TrySatisfyLocked(Waiter& waiter) {
    auto* objects = waiter.objects;
    if (waiter.waitAll) {
      for (DWORD i = 0; i < waiter.count; ++i)
        if (!objects[i]->IsSignalledLocked(waiter.threadId)) return false;
      for (DWORD i = 0; i < waiter.count; ++i) objects[i]->AcquireLocked(waiter.threadId);
      waiter.result = WAIT_OBJECT_0;
      return true;
    }
    for (DWORD i = 0; i < waiter.count; ++i) {
      if (objects[i]->IsSignalledLocked(waiter.threadId)) {
        objects[i]->AcquireLocked(waiter.threadId);
        waiter.result = WAIT_OBJECT_0 + i;
        return true;
      }
    }
    return false;
  }

  static void Link(Waitable& object, WaitLink& link) {
    link.previous = nullptr;
    link.next = object.waiters_;
    if (link.next) link.next->previous = &link;
    object.waiters_ = &link;
    link.linked = true;
  }

  static void Unlink(Waitable& object, WaitLink& link) {
    if (!link.linked) return;
    if (link.previous) link.previous->next = link.next;
    else object.waiters_ = link.next;
    if (link.next) link.next->previous = link.previous;
    link.linked = false;
  }

  // With every object's lock held.
  static void Register(Waiter& waiter) {
    for (DWORD i = 0; i < waiter.count; ++i) {
      waiter.links[i].waiter = &waiter;
      waiter.links[i].index = i;
      Link(*waiter.objects[i], waiter.links[i]);
    }
  }

  // Takes the waiter off the lists it is still on; only the waiter's own thread unlinks a
  // waiter that no waker claimed, so its links are read here without the locks.
  static void Unregister(Waiter& waiter) {
    for (DWORD i = 0; i < waiter.count; ++i) {
      if (!waiter.links[i].linked) continue;
      std::lock_guard lock(waiter.objects[i]->lock_);
      Unlink(*waiter.objects[i], waiter.links[i]);
    }
  }

  static void Wake(Waitable& object) {
    for (WaitLink* link = object.waiters_; link && object.IsSignalledLocked(0);) {
      WaitLink* next = link->next;
      Waiter& waiter = *link->waiter;
      std::uint32_t expected = kWaiting;
      if (waiter.waitAll) {
        // Its other objects' states are under their own locks: the waiter looks at them itself.
        // It cannot leave without this lock, so the wake may use it here.
        if (waiter.state.compare_exchange_strong(expected, kRecheck, std::memory_order_seq_cst)) {
          InterruptPumping(waiter);
          FutexWake(&waiter.state, 1);
        }
      } else if (object.IsSignalledLocked(waiter.threadId) &&
                 waiter.state.compare_exchange_strong(expected, kClaimed, std::memory_order_seq_cst)) {
        object.AcquireLocked(waiter.threadId);
        waiter.result = WAIT_OBJECT_0 + link->index;
        Unlink(object, *link);
        SatisfiedByThisThread().push_back(&waiter);
      }
      link = next;
    }
  }

  // The first pump that signals one of the objects; with every object's lock held.
  static std::shared_ptr<WaitPump> Signaller(const Waiter& waiter) {
    for (DWORD i = 0; i < waiter.count; ++i)
      if (auto pump = waiter.objects[i]->SignallerLocked()) return pump;
    return nullptr;
  }

  // Sleeps, or pumps in its turn, until the registered waiter is satisfied or its time runs out.
  static DWORD Sleep(Waiter& waiter, Locks& locks, PumpTurn& turn,
                     const std::chrono::steady_clock::time_point* deadline) {
    for (;;) {
      std::uint32_t state = waiter.state.load(std::memory_order_acquire);
      if (state == kSatisfied) break;
      if (state == kRecheck) {
        locks.Lock();
        waiter.state.store(kWaiting, std::memory_order_relaxed);  // no waker runs while we hold every lock
        bool satisfied = TrySatisfyLocked(waiter);
        if (satisfied) {
          waiter.state.store(kWithdrawn, std::memory_order_relaxed);
          for (DWORD i = 0; i < waiter.count; ++i) Unlink(*waiter.objects[i], waiter.links[i]);
        }
        locks.Unlock();
        if (satisfied) return waiter.result;
        continue;
      }
      if (state == kWaiting && deadline && std::chrono::steady_clock::now() >= *deadline) {
        if (!waiter.state.compare_exchange_strong(state, kWithdrawn, std::memory_order_acq_rel)) continue;
        Unregister(waiter);
        return WAIT_TIMEOUT;
      }
      if (state == kWaiting && turn.Pumping()) {
        if (!turn.Pumping()->Pump(waiter.pumping, deadline)) turn.Leave();
        continue;
      }
      // A claimed waiter is let go soon, whatever its deadline.
      FutexWait(waiter.state, state, state == kClaimed ? nullptr : deadline);
    }
    Unregister(waiter);
    return waiter.result;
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

  waiter.pumping.state = &waiter.state;
  waiter.pumping.waiting = kWaiting;

  WaitOperation::Locks locks(objects, count);
  if (WaitOperation::TrySatisfyLocked(waiter)) return waiter.result;
  if (milliseconds == 0) return WAIT_TIMEOUT;
  std::shared_ptr<WaitPump> signaller = WaitOperation::Signaller(waiter);
  waiter.pump = signaller.get();
  WaitOperation::Register(waiter);
  locks.Unlock();
  std::chrono::steady_clock::time_point deadline;
  if (milliseconds != INFINITE) deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // Joined with no dispatcher lock held: a pump takes its own lock, under which it signals.
  PumpTurn turn(std::move(signaller));
  return WaitOperation::Sleep(waiter, locks, turn, milliseconds == INFINITE ? nullptr : &deadline);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}
