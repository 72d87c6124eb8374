// DeviceChannel: issuing a request, a waiter's reading of the second lane, and sending frames.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "device_channel.h"
#include "device_channel_parts.h"
#include "win32/errors.h"
#include "win32/ntstatus.h"
#include "win32/synch.h"
#include "win32/threads.h"

namespace win32 {

using device::FrameHeader;
using device::FrameKind;

BOOL DeviceChannel::Read(LPVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) {
  return Issue(FrameKind::Read, 0, nullptr, 0, buffer, size, done, overlapped);
}

BOOL DeviceChannel::Write(LPCVOID buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) {
  return Issue(FrameKind::Write, 0, buffer, size, nullptr, 0, done, overlapped);
}

BOOL DeviceChannel::Control(DWORD code, LPVOID input, DWORD inputSize, LPVOID output, DWORD outputSize,
                            LPDWORD returned, LPOVERLAPPED overlapped) {
  return Issue(FrameKind::Ioctl, code, input, inputSize, output, outputSize, returned, overlapped);
}

BOOL DeviceChannel::Issue(FrameKind kind, DWORD code, const void* input, DWORD inputSize, void* output,
                          DWORD outputSize, LPDWORD done, LPOVERLAPPED overlapped) {
  if (inputSize > device::kMaxPayload || (inputSize && !input) || (outputSize && !output)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  outputSize = std::min<DWORD>(outputSize, device::kMaxPayload);
  // The driver takes a written record before it answers, in its dispatch routine: a write is
  // a request its caller waits for, also an overlapped one, which so completes before the call
  // returns (its OVERLAPPED and event filled in as well) at the cost of one wake, the writer's
  // own. It waits as long as the driver takes, as the writer would for its event; a cancel ends it.
  const bool write = kind == FrameKind::Write;
  const bool async = overlapped_ && overlapped && !write;
  auto operation = std::make_shared<Operation>(
      Operation{kind, GetCurrentThreadId(), overlapped, output, outputSize, async, write && overlapped});
  if (overlapped) {
    overlapped->InternalHigh = 0;
    __atomic_store_n(&overlapped->Internal, static_cast<ULONG_PTR>(STATUS_PENDING), __ATOMIC_RELEASE);
    // The thread that waits on the event of an overlapped request receives its answer itself.
    if (overlapped->hEvent && async) ResetEventSignalledBy(overlapped->hEvent, weak_from_this());
    else if (overlapped->hEvent) ResetEvent(overlapped->hEvent);
  }
  SetSignalled(false);
  const auto deadline = Clock::now() + std::chrono::milliseconds(kSynchronousRequestMs);
  ULONGLONG sequence;
  {
    std::lock_guard lock(mutex_);
    if (!open_) {
      SetLastError(ERROR_BROKEN_PIPE);
      return FALSE;
    }
    sequence = nextSequence_++;
    pending_.emplace(sequence, operation);
    if (async) {
      ++asyncPending_;
      AttendLocked();
    }
    ++issuing_;
  }
  FrameHeader header{static_cast<uint32_t>(kind), 0, sequence, code, outputSize, 0, inputSize,
                     async ? device::kCompleteOnly : 0};
  bool sent = async ? Send(header, input) : SendOnLane(header, input, MillisecondsUntil(deadline));
  // An overlapped request never waits for the driver, so a frozen driver cannot hold the
  // caller: it is pending, and its result comes through its OVERLAPPED, however soon.
  if (sent && !async) WaitOnLane(operation, sequence, deadline);

  std::lock_guard lock(mutex_);
  --issuing_;
  changed_.notify_all();
  if (!sent) {
    if (!operation->done) {
      ForgetLocked(pending_.find(sequence));
      operation->done = true;
      operation->status = STATUS_PIPE_BROKEN;
    }
    SetLastError(ERROR_BROKEN_PIPE);
    return FALSE;
  }
  if (async) {
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  if (done) *done = static_cast<DWORD>(operation->information);
  if (!NT_SUCCESS(operation->status)) {
    SetLastError(RtlNtStatusToDosError(operation->status));
    return FALSE;
  }
  return TRUE;
}

// Until the request is over: one waiting thread at a time reads the lane and completes what
// comes; the others sleep until their request is done or the reader's turn is free.
void DeviceChannel::WaitOnLane(const std::shared_ptr<Operation>& operation, ULONGLONG sequence,
                               Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  while (!operation->done) {
    // A request the driver has told pending is alive in the driver: it waits as long as the
    // driver keeps it, like a read waiting for data.
    if (operation->dispatched || operation->patient)
      deadline = std::max(deadline, Clock::now() + std::chrono::hours(1));
    if (Clock::now() >= deadline) {
      // The driver does not respond: the request fails as on a device that has stopped.
      pending_.erase(sequence);
      CompleteLocked(*operation, STATUS_IO_TIMEOUT, 0);
      lock.unlock();
      SendCancels({sequence});
      return;
    }
    if (laneRead_) {
      changed_.wait_until(lock, deadline);
      continue;
    }
    laneRead_ = true;
    lock.unlock();
    bool open = ReadLane(*operation, deadline);
    lock.lock();
    laneRead_ = false;
    changed_.notify_all();
    if (!open && !operation->done) {
      pending_.erase(sequence);
      CompleteLocked(*operation, STATUS_PIPE_BROKEN, 0);
    }
  }
}

// Reads the lane until the request is done or the deadline passes; false when the lane is over.
bool DeviceChannel::ReadLane(const Operation& operation, Clock::time_point deadline) {
  device::Frame frame;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (operation.done) return true;
    }
    int received = device::ReceiveFrame(lane_, frame);
    if (received == 1) {
      OnFrame(frame);
      continue;
    }
    if (received == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    int left = MillisecondsUntil(deadline);
    if (left == 0) return true;
    pollfd watched[2] = {{lane_, POLLIN, 0}, {laneWake_, POLLIN, 0}};
    if (poll(watched, 2, left) < 0 && errno != EINTR) return false;
    if (watched[1].revents) Drain(laneWake_);
  }
}

// A request the caller waits for goes at once, or as soon as the lane has room.
bool DeviceChannel::SendOnLane(const FrameHeader& header, const void* payload, int waitMs) {
  std::lock_guard lock(laneSendMutex_);
  for (;;) {
    if (device::SendFrame(lane_, header, payload, nullptr, 0, MSG_DONTWAIT)) return true;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd room{lane_, POLLOUT, 0};
    if (poll(&room, 1, waitMs) <= 0) return false;
  }
}

void DeviceChannel::SendCancels(const std::vector<ULONGLONG>& sequences) {
  for (ULONGLONG sequence : sequences) {
    FrameHeader header{static_cast<uint32_t>(FrameKind::Cancel), 0, sequence, 0, 0, 0, 0, 0};
    Send(header, nullptr);
  }
}

// Frames go out in order: once one has to wait for room, later ones queue behind it and the
// receiver thread sends them as the driver reads.
bool DeviceChannel::Send(const FrameHeader& header, const void* payload) {
  std::lock_guard lock(sendMutex_);
  if (outgoing_.empty()) {
    if (device::SendFrame(socket_, header, payload, nullptr, 0, MSG_DONTWAIT)) return true;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(payload);
  outgoing_.push_back({header, std::vector<std::uint8_t>(bytes, bytes + header.payloadLength)});
  Signal(wake_);
  return true;
}

// False when the driver is gone.
bool DeviceChannel::FlushOutgoing() {
  std::lock_guard lock(sendMutex_);
  while (!outgoing_.empty()) {
    OutgoingFrame& next = outgoing_.front();
    if (!device::SendFrame(socket_, next.header, next.payload.data(), nullptr, 0, MSG_DONTWAIT))
      return errno == EAGAIN || errno == EWOULDBLOCK;
    outgoing_.pop_front();
  }
  return true;
}

bool DeviceChannel::HasOutgoing() {
  std::lock_guard lock(sendMutex_);
  return !outgoing_.empty();
}

}  // namespace win32
