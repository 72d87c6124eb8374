/*
 * Stores the test faults armed for each kind of call and the completions they hold back. Arm fills
 * one slot per kind, and TakeFault empties it, so each fault fires once. After HoldCompletionOf
 * marks an OVERLAPPED, KeepIfHeld diverts that operation's packet into a held list until
 * ReleaseHeldCompletions posts it to its port. Two atomics let the usual path, with no fault
 * armed, skip the mutex.
 */
#include "fault_injection.h"

#include <atomic>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "completion_port.h"

namespace win32 {
namespace {

// Call values from 0 through WSASendTo index byCall.
constexpr int kCallKinds = static_cast<int>(win32test::Call::WSASendTo) + 1;

struct Faults {
  std::atomic<int> armed{0};  // how many kinds have a fault: the common case costs one load
  std::atomic<bool> holding{false};  // some completion is to be held or is held
  std::mutex mutex;
  Fault byCall[kCallKinds];
  std::unordered_set<const OVERLAPPED*> toHold;
  std::vector<std::pair<std::shared_ptr<CompletionPort>, CompletionPacket>> held;
};

Faults& TheFaults() {
  // Never freed, so it stays usable while other statics are being destroyed.
  static Faults* faults = new Faults;
  return *faults;
}

void Arm(win32test::Call call, Fault::Kind kind, DWORD error) {
  auto& faults = TheFaults();
  std::lock_guard lock(faults.mutex);
  Fault& slot = faults.byCall[static_cast<int>(call)];
  // Counts a slot only when it goes from empty to armed. Arming it again replaces the kind and
  // error without counting twice, which keeps armed equal to the number of filled slots.
  if (!slot) faults.armed.fetch_add(1);
  slot.kind = kind;
  slot.error = error;
}

}  // namespace

void HoldCompletionOf(const OVERLAPPED* overlapped) {
  auto& faults = TheFaults();
  std::lock_guard lock(faults.mutex);
  faults.toHold.insert(overlapped);
  // holding stays true until ClearFaults, so each later completion takes the locked path in
  // KeepIfHeld.
  faults.holding.store(true);
}

bool KeepIfHeld(const std::shared_ptr<CompletionPort>& port, const CompletionPacket& packet) {
  auto& faults = TheFaults();
  if (!faults.holding.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(faults.mutex);
  // erase removes the OVERLAPPED, so only its first packet is held.
  if (faults.toHold.erase(packet.overlapped) == 0) return false;
  faults.held.emplace_back(port, packet);
  return true;
}

Fault TakeFault(win32test::Call call) {
  auto& faults = TheFaults();
  // With nothing armed the answer is an empty Fault, found without taking the mutex.
  if (faults.armed.load(std::memory_order_acquire) == 0) return {};
  std::lock_guard lock(faults.mutex);
  Fault& slot = faults.byCall[static_cast<int>(call)];
  Fault taken = slot;
  if (taken) {
    // Emptying the slot is what makes the fault fire only once.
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

void HoldNextCompletion(Call call) { win32::Arm(call, win32::Fault::Kind::HoldCompletion, 0); }

void ReleaseHeldCompletions() {
  auto& faults = win32::TheFaults();
  // The held list is taken whole under the lock, so packets held while posting goes on wait for
  // the next release.
  decltype(faults.held) held;
  {
    std::lock_guard lock(faults.mutex);
    held.swap(faults.held);
  }
  // Outside the lock: posting takes the port's, which a completing socket holds before this one.
  for (auto& [port, packet] : held) port->Post(packet);
}

size_t HeldCompletions() {
  auto& faults = win32::TheFaults();
  std::lock_guard lock(faults.mutex);
  return faults.held.size();
}

void ClearFaults() {
  auto& faults = win32::TheFaults();
  std::lock_guard lock(faults.mutex);
  for (auto& slot : faults.byCall) slot = {};
  faults.armed.store(0);
  faults.toHold.clear();
  faults.held.clear();
  faults.holding.store(false);
}

}  // namespace win32test
