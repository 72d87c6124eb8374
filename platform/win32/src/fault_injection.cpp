#include "fault_injection.h"

#include <atomic>
#include <mutex>

namespace win32 {
namespace {

constexpr int kCallKinds = static_cast<int>(win32test::Call::WSASendTo) + 1;

struct Faults {
  std::atomic<int> armed{0};  // how many kinds have a fault: the common case costs one load
  std::mutex mutex;
  Fault byCall[kCallKinds];
};

Faults& TheFaults() {
  static Faults* faults = new Faults;
  return *faults;
}

void Arm(win32test::Call call, Fault::Kind kind, DWORD error) {
  auto& faults = TheFaults();
  std::lock_guard lock(faults.mutex);
  Fault& slot = faults.byCall[static_cast<int>(call)];
  if (!slot) faults.armed.fetch_add(1);
  slot.kind = kind;
  slot.error = error;
}

}  // namespace

Fault TakeFault(win32test::Call call) {
  auto& faults = TheFaults();
  if (faults.armed.load(std::memory_order_acquire) == 0) return {};
  std::lock_guard lock(faults.mutex);
  Fault& slot = faults.byCall[static_cast<int>(call)];
  Fault taken = slot;
  if (taken) {
    slot = {};
    faults.armed.fetch_sub(1);
  }
  return taken;
}

}  // namespace win32

namespace win32test {

void FailNextCall(Call call, DWORD error) { win32::Arm(call, win32::Fault::Kind::FailWhenIssued, error); }

void CompleteNextCallWithError(Call call, DWORD error) {
  win32::Arm(call, win32::Fault::Kind::CompleteWithError, error);
}

void ClearFaults() {
  auto& faults = win32::TheFaults();
  std::lock_guard lock(faults.mutex);
  for (auto& slot : faults.byCall) slot = {};
  faults.armed.store(0);
}

}  // namespace win32test
