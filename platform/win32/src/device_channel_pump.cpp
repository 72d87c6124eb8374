// DeviceChannel: who receives the first lane, the receiver thread's loop, and a waiter's pump.
#include <poll.h>
#include <sys/timerfd.h>

#include <cerrno>

#include "device_channel.h"
#include "device_channel_parts.h"
#include "win32/ntstatus.h"

namespace win32 {

// Waits for the driver's next frame while this thread receives, for room when frames wait to go,
// for a new waiting frame, or for a look at requests nobody receives for; false when the
// channel is over.
bool DeviceChannel::WaitForTraffic(bool reading) {
  short events = static_cast<short>((reading ? POLLIN : 0) | (HasOutgoing() ? POLLOUT : 0));
  pollfd watched[3] = {{events ? socket_ : -1, events, 0}, {wake_, POLLIN, 0}, {lookTimer_, POLLIN, 0}};
  if (poll(watched, 3, -1) < 0) return errno == EINTR;
  if (watched[1].revents) Drain(wake_);
  if (watched[2].revents) LookAtUnattended();
  if (watched[0].revents & (POLLERR | POLLHUP)) return reading;  // the reading loop meets the end
  return FlushOutgoing();
}

// Whether the receiver thread receives now; false once the channel is over. It keeps the turn
// until a waiter asks for it and nothing it receives for is left, so that threads which never
// wait are answered at once.
bool DeviceChannel::ReceiverTurn(bool& reading) {
  std::lock_guard lock(mutex_);
  if (reader_ == Reader::kReceiver && turnWanted_ && asyncPending_ == 0) {
    reader_ = Reader::kNobody;
    turnWanted_ = false;
  }
  reading = reader_ == Reader::kReceiver;
  return open_;
}

void DeviceChannel::LookAtUnattended() {
  Drain(lookTimer_);
  std::lock_guard lock(mutex_);
  lookArmed_ = false;
  if (reader_ == Reader::kNobody && asyncPending_ > 0) reader_ = Reader::kReceiver;
}

// Overlapped requests that nobody receives for: the receiver thread takes them over unless a
// waiter comes first, as the thread that issued one mostly does at once.
void DeviceChannel::AttendLocked() {
  if (reader_ != Reader::kNobody || asyncPending_ == 0 || lookArmed_) return;
  lookArmed_ = true;
  itimerspec look{};
  look.it_value.tv_nsec = std::chrono::nanoseconds(kUnattendedLook).count();
  timerfd_settime(lookTimer_, 0, &look, nullptr);
}

void DeviceChannel::ReceiveLoop() {
  device::Frame frame;
  bool reading = false;
  while (ReceiverTurn(reading)) {
    if (reading) {
      int received = device::ReceiveFrame(socket_, frame);
      if (received == 1) {
        OnFrame(frame);
        continue;
      }
      if (received == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return Finish();
    }
    if (!WaitForTraffic(reading)) return Finish();
  }
}

// The driver is gone: every request fails as on a device that went away.
void DeviceChannel::Finish() {
  std::lock_guard lock(mutex_);
  open_ = false;
  CompleteAllLocked(STATUS_PIPE_BROKEN);
  WakeLaneReader();
}

std::shared_ptr<WaitPump> DeviceChannel::SignallerLocked() const {
  return std::const_pointer_cast<DeviceChannel>(weak_from_this().lock());
}

PumpRole DeviceChannel::Join() {
  std::lock_guard lock(mutex_);
  if (!open_ || asyncPending_ == 0) return PumpRole::kNone;
  switch (reader_) {
    case Reader::kNobody:
      reader_ = Reader::kWaiter;
      return PumpRole::kPumping;
    case Reader::kWaiter:
      ++standby_;
      return PumpRole::kStandby;
    case Reader::kReceiver:
      turnWanted_ = true;
      return PumpRole::kNone;
  }
  return PumpRole::kNone;
}

bool DeviceChannel::Pump(PumpingWaiter& waiter, const Clock::time_point* deadline) {
  thread_local device::Frame frame;
  if (closing_.load(std::memory_order_acquire)) return false;
  int received = device::ReceiveFrame(socket_, frame);
  if (received == 1) {
    OnFrame(frame);
    return true;
  }
  if (received == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
    Finish();
    return false;
  }
  pollfd watched[2] = {{socket_, POLLIN, 0}, {pumpWake_, POLLIN, 0}};
  waiter.asleep.store(true, std::memory_order_seq_cst);
  if (waiter.StillWaiting()) poll(watched, 2, deadline ? MillisecondsUntil(*deadline) : -1);
  waiter.asleep.store(false, std::memory_order_relaxed);
  if (watched[1].revents) Drain(pumpWake_);
  return true;
}

void DeviceChannel::Leave(PumpRole role) {
  std::lock_guard lock(mutex_);
  if (role == PumpRole::kStandby) {
    --standby_;
    return;
  }
  reader_ = Reader::kNobody;
  changed_.notify_all();
  if (standby_ > 0 && open_) {
    // Others still wait for answers: the receiver thread receives them from now on, until they
    // ask for the turn themselves.
    reader_ = Reader::kReceiver;
    turnWanted_ = true;
    Signal(wake_);
    return;
  }
  AttendLocked();
}

void DeviceChannel::Interrupt() { Signal(pumpWake_); }

}  // namespace win32
