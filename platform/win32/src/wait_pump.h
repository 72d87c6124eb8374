// What a waiting thread can do in place of sleeping: receive the frames that will signal the
// objects it waits on and complete them itself, so that an answer wakes the thread that waits
// for it and no thread between. One waiting thread at a time pumps a given pump; the others
// sleep as usual and are signalled by whoever completes their requests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "win32/types.h"

namespace win32 {

// A pumping waiter as its wakers see it.
struct PumpingWaiter {
  // Inside the pump's own wait, where only the pump's Interrupt reaches it. Set by the waiter,
  // which then looks at its state once more before it sleeps.
  std::atomic<bool> asleep{false};
  const std::atomic<std::uint32_t>* state = nullptr;
  std::uint32_t waiting = 0;  // the state of a waiter that nothing has satisfied yet

  bool StillWaiting() const { return state->load(std::memory_order_seq_cst) == waiting; }
};

enum class PumpRole { kNone, kStandby, kPumping };

class WaitPump {
 public:
  virtual ~WaitPump() = default;
  // kPumping: the calling waiter receives until it leaves. kStandby: another waiter does, and
  // this one sleeps. kNone: nothing to receive for, or the receiver thread does it.
  virtual PumpRole Join() = 0;
  // Receives and completes one frame, or waits for one until interrupted or the deadline (none
  // when null); false once the pump cannot be used any more, and the waiter is to sleep.
  virtual bool Pump(PumpingWaiter& waiter, const std::chrono::steady_clock::time_point* deadline) = 0;
  virtual void Leave(PumpRole role) = 0;
  // Brings the pumping waiter out of the pump's wait.
  virtual void Interrupt() = 0;
};

// Resets the event and names the pump whose frames will signal it, for its waiters to pump.
void ResetEventSignalledBy(HANDLE event, std::weak_ptr<WaitPump> pump);

}  // namespace win32
