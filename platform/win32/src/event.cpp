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
    if (!manualReset_) signalled_ = false;
  }

  void Set() {
    std::lock_guard lock(DispatcherLock());
    signalled_ = true;
    WakeWaitersLocked();
  }
  void Reset() {
    std::lock_guard lock(DispatcherLock());
    signalled_ = false;
  }

 private:
  const bool manualReset_;
  bool signalled_;
};

// Named events are not shared between processes here; the program uses unnamed ones only.
HANDLE CreateEventObject(BOOL manualReset, BOOL initialState) {
  return InsertHandle(std::make_shared<Event>(manualReset != FALSE, initialState != FALSE));
}

template <class Action>
BOOL WithEvent(HANDLE handle, Action action) {
  auto event = LookupHandleAs<Event>(handle);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  action(*event);
  return TRUE;
}

}  // namespace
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
