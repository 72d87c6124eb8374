/*
 * Win32 events on top of Waitable. Set marks the event signalled and wakes waiters under its
 * dispatcher lock, and Reset clears the signal. AcquireLocked clears an auto-reset event for the
 * waiter it satisfies. ResetEventSignalledBy clears the signal and also records the pump expected
 * to signal it next, which SignallerLocked gives to a waiting thread so that thread pumps.
 */
#include <memory>

#include "dispatcher.h"
#include "win32/errors.h"
#include "win32/synch.h"

namespace win32 {
namespace {

class Event final : public Waitable {
 public:
  Event(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}

  bool IsSignalledLocked(DWORD) const override { return signalled_; }
  void AcquireLocked(DWORD) override {
    // An auto-reset event spends its signal on the one waiter satisfied; a manual-reset event
    // stays set for all waiters.
    if (!manualReset_) signalled_ = false;
  }
  // Null once the recorded pump is gone, because only a weak reference is kept.
  std::shared_ptr<WaitPump> SignallerLocked() const override { return signaller_.lock(); }

  void Set() {
    std::lock_guard lock(DispatcherLock());
    signalled_ = true;
    // Called while the lock is still held, as WakeWaitersLocked requires.
    WakeWaitersLocked();
  }
  void Reset() {
    std::lock_guard lock(DispatcherLock());
    // Clearing wakes no one, so there is no waiter step here.
    signalled_ = false;
  }
  void ResetSignalledBy(std::weak_ptr<WaitPump> pump) {
    std::lock_guard lock(DispatcherLock());
    signalled_ = false;
    signaller_ = std::move(pump);
  }

 private:
  const bool manualReset_;
  bool signalled_;
  // Who signals it next: the last request that named it. Guarded by the dispatcher lock.
  std::weak_ptr<WaitPump> signaller_;
};

// Named events are not shared between processes here; the program uses unnamed ones only.
HANDLE CreateEventObject(BOOL manualReset, BOOL initialState) {
  return InsertHandle(std::make_shared<Event>(manualReset != FALSE, initialState != FALSE));
}

template <class Action>
BOOL WithEvent(HANDLE handle, Action action) {
  // A handle to another kind of object fails here with ERROR_INVALID_HANDLE, just as an unknown
  // handle does.
  auto event = LookupHandleAs<Event>(handle);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  action(*event);
  return TRUE;
}

}  // namespace

void ResetEventSignalledBy(HANDLE event, std::weak_ptr<WaitPump> pump) {
  (void)WithEvent(event, [&pump](auto& e) { e.ResetSignalledBy(std::move(pump)); });
}

}  // namespace win32

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR) {
  return win32::CreateEventObject(manualReset, initialState);
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR) {
  return win32::CreateEventObject(manualReset, initialState);
}

BOOL SetEvent(HANDLE event) {
  return win32::WithEvent(event, [](auto& e) { e.Set(); });
}

BOOL ResetEvent(HANDLE event) {
  return win32::WithEvent(event, [](auto& e) { e.Reset(); });
}
