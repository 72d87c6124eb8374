#include "device_channel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>

#include "win32/errors.h"
#include "win32/ntstatus.h"
#include "win32/posix_ops.h"
#include "win32/synch.h"
#include "win32/threads.h"
#include "win32/thread_priority.h"

namespace win32 {

using device::FrameHeader;
using device::FrameKind;

struct DeviceChannel::Operation {
  FrameKind kind;
  DWORD thread;
  LPOVERLAPPED overlapped;
  void* output;
  DWORD outputSize;
  bool async;  // the caller is told ERROR_IO_PENDING unless the request cannot go out
  bool patient;  // waits as long as the driver takes, like a request the driver told pending
  bool dispatched = false;
  bool done = false;
  NTSTATUS status = STATUS_PENDING;
  ULONGLONG information = 0;
};

namespace {

// How long an open waits for the driver's greeting; the stand-in answers at once when it runs.
constexpr int kGreetingMs = 10000;

DWORD OpenError(int error) {
  if (error == EACCES || error == EPERM) return ERROR_ACCESS_DENIED;
  if (error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOBUFS) return ERROR_NOT_ENOUGH_MEMORY;
  return ERROR_FILE_NOT_FOUND;
}

// The socket is non-blocking from the start: nothing the channel does waits for the driver
// except this greeting, which an open waits for on Windows as well. A granted open brings the
// second lane's socket along.
bool ReceiveGreeting(int socket, NTSTATUS& status, int& lane) {
  device::Frame hello;
  int received;
  lane = -1;
  while ((received = device::ReceiveFrame(socket, hello)) < 0 && errno == EAGAIN) {
    pollfd ready{socket, POLLIN, 0};
    if (poll(&ready, 1, kGreetingMs) <= 0) return false;
  }
  bool greeted = received == 1 && hello.header.kind == static_cast<uint32_t>(FrameKind::Hello);
  status = hello.header.status;
  if (greeted && NT_SUCCESS(status) && hello.files.size() == 1) {
    lane = hello.files.front();
    hello.files.clear();
  }
  for (int file : hello.files) close(file);
  return greeted && (lane >= 0 || !NT_SUCCESS(status));
}

using Clock = std::chrono::steady_clock;

int MillisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left + 1, 0x7FFFFFFF));
}

void Drain(int eventFile) {
  std::uint64_t count;
  ssize_t ignored = read(eventFile, &count, sizeof count);
  (void)ignored;
}

void Signal(int eventFile) {
  std::uint64_t one = 1;
  ssize_t ignored = write(eventFile, &one, sizeof one);
  (void)ignored;
}

}  // namespace

struct DeviceChannel::OutgoingFrame {
  FrameHeader header;
  std::vector<std::uint8_t> payload;
};

std::shared_ptr<DeviceChannel> DeviceChannel::Open(const std::string& socketPath, bool overlapped, DWORD& error) {
  int socket = posix::ConnectUnix(socketPath, SOCK_SEQPACKET | SOCK_NONBLOCK);
  if (socket < 0) {
    error = OpenError(errno);
    return nullptr;
  }
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  int lane = -1;
  int signals[4] = {-1, -1, -1, -1};  // the two wakes, the pump's wake, the look timer
  auto madeSignals = [&signals] {
    for (int i = 0; i < 3; ++i)
      if ((signals[i] = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0) return false;
    return (signals[3] = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) >= 0;
  };
  if (!posix::PeerIsTrusted(socket)) {
    error = ERROR_ACCESS_DENIED;
  } else if (!ReceiveGreeting(socket, status, lane)) {
    error = ERROR_FILE_NOT_FOUND;
  } else if (!NT_SUCCESS(status)) {
    error = RtlNtStatusToDosError(status);
  } else if (!madeSignals()) {
    error = ERROR_NOT_ENOUGH_MEMORY;
  } else {
    return std::shared_ptr<DeviceChannel>(new DeviceChannel(socket, lane, signals, overlapped));
  }
  for (int file : {socket, lane, signals[0], signals[1], signals[2], signals[3]})
    if (file >= 0) close(file);
  return nullptr;
}

DeviceChannel::DeviceChannel(int socket, int lane, const int (&signals)[4], bool overlapped)
    : socket_(socket),
      lane_(lane),
      wake_(signals[0]),
      laneWake_(signals[1]),
      pumpWake_(signals[2]),
      lookTimer_(signals[3]),
      overlapped_(overlapped) {
  receiver_ = StartNormalThread([this] { ReceiveLoop(); });
}

// The descriptors outlive the handle: a waker may still interrupt a waiter that was receiving.
DeviceChannel::~DeviceChannel() {
  Shutdown();
  for (int file : {socket_, lane_, wake_, laneWake_, pumpWake_, lookTimer_}) close(file);
}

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

void DeviceChannel::OnFrame(device::Frame& frame) {
  switch (static_cast<FrameKind>(frame.header.kind)) {
    case FrameKind::Pending: {
      std::lock_guard lock(mutex_);
      auto found = pending_.find(frame.header.sequence);
      if (found != pending_.end()) found->second->dispatched = true;
      changed_.notify_all();
      break;
    }
    case FrameKind::Complete:
      OnComplete(frame);
      break;
    default:
      break;
  }
  for (int file : frame.files) close(file);
  frame.files.clear();
}

void DeviceChannel::OnComplete(device::Frame& frame) {
  std::lock_guard lock(mutex_);
  auto found = pending_.find(frame.header.sequence);
  if (found == pending_.end()) return;  // cancelled here already
  NTSTATUS status = frame.header.status;
  ULONGLONG information = frame.header.information;
  if (frame.header.code == device::kMapBuffers && NT_SUCCESS(status) && !MapBuffers(frame)) {
    status = STATUS_UNSUCCESSFUL;
    information = 0;
  }
  Operation& operation = *found->second;
  if (operation.kind != FrameKind::Write) {
    size_t copied = std::min<size_t>(frame.payload.size(), operation.outputSize);
    if (copied) std::memcpy(operation.output, frame.payload.data(), copied);
    information = std::min<ULONGLONG>(information, copied);
  }
  CompleteLocked(operation, status, information);
  ForgetLocked(found);
}

// The reply carries the memory files of the inbound and outbound buffers and their lengths;
// the addresses it returns are those of our own mappings, which live as long as the channel.
bool DeviceChannel::MapBuffers(device::Frame& frame) {
  if (frame.files.size() != 2 || frame.payload.size() != 32) return false;
  ULONGLONG values[4];
  std::memcpy(values, frame.payload.data(), sizeof values);
  for (int i = 0; i < 2; ++i) {
    Mapping& buffer = buffers_[i];
    size_t length = static_cast<size_t>(values[i * 2 + 1]);
    if (!buffer.address) {
      void* address = length ? mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, frame.files[i], 0) : MAP_FAILED;
      if (address == MAP_FAILED) return false;
      buffer = {address, length};
    }
    if (buffer.length != length) return false;
    values[i * 2] = reinterpret_cast<ULONGLONG>(buffer.address);
  }
  std::memcpy(frame.payload.data(), values, sizeof values);
  return true;
}

void DeviceChannel::CompleteLocked(Operation& operation, NTSTATUS status, ULONGLONG information) {
  // A request the driver failed while dispatching it signals nothing, as on Windows, unless
  // its caller has been told that it is pending.
  bool signal = operation.dispatched || operation.async || NT_SUCCESS(status) || status == STATUS_CANCELLED;
  operation.status = status;
  operation.information = information;
  operation.done = true;
  if (LPOVERLAPPED overlapped = operation.overlapped) {
    // Once the status is out, the caller may see it without waiting and free the OVERLAPPED:
    // its event is read before.
    HANDLE event = overlapped->hEvent;
    overlapped->InternalHigh = static_cast<ULONG_PTR>(information);
    __atomic_store_n(&overlapped->Internal, static_cast<ULONG_PTR>(static_cast<ULONG>(status)), __ATOMIC_RELEASE);
    if (signal && event) SetEvent(event);
  }
  if (signal) SetSignalled(true);
  changed_.notify_all();
}

void DeviceChannel::CompleteAllLocked(NTSTATUS status) {
  for (auto& entry : pending_) CompleteLocked(*entry.second, status, 0);
  pending_.clear();
  asyncPending_ = 0;
}

DeviceChannel::PendingMap::iterator DeviceChannel::ForgetLocked(PendingMap::iterator found) {
  if (found->second->async) --asyncPending_;
  return pending_.erase(found);
}

void DeviceChannel::CancelThreadIo(DWORD threadId) {
  (void)CancelWhere([threadId](const Operation& operation) { return operation.thread == threadId; });
}

bool DeviceChannel::CancelHandleIo(LPOVERLAPPED only) {
  return CancelWhere([only](const Operation& operation) { return !only || operation.overlapped == only; });
}

bool DeviceChannel::CancelWhere(const std::function<bool(const Operation&)>& chosen) {
  std::vector<ULONGLONG> cancelled;
  {
    std::lock_guard lock(mutex_);
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (!chosen(*it->second)) {
        ++it;
        continue;
      }
      CompleteLocked(*it->second, STATUS_CANCELLED, 0);
      cancelled.push_back(it->first);
      it = ForgetLocked(it);
    }
    if (!cancelled.empty()) WakeLaneReader();
  }
  SendCancels(cancelled);
  return !cancelled.empty();
}

void DeviceChannel::WakeLaneReader() { Signal(laneWake_); }

void DeviceChannel::SetSignalled(bool signalled) {
  std::lock_guard lock(DispatcherLock());
  signalled_ = signalled;
  if (signalled) WakeWaitersLocked();
}

void DeviceChannel::OnHandleClosed() { Shutdown(); }

void DeviceChannel::Shutdown() {
  std::call_once(shutdown_, [this] {
    {
      std::unique_lock lock(mutex_);
      open_ = false;
      closing_.store(true, std::memory_order_release);
      CompleteAllLocked(STATUS_CANCELLED);
      WakeLaneReader();
      Interrupt();
      Signal(wake_);
      // A request still being issued, and a waiter receiving, may use the sockets until they
      // are done.
      changed_.wait(lock, [this] { return issuing_ == 0 && reader_ != Reader::kWaiter; });
    }
    ::shutdown(socket_, SHUT_RDWR);
    if (receiver_.joinable()) receiver_.join();
    for (auto& buffer : buffers_)
      if (buffer.address) munmap(buffer.address, buffer.length);
  });
}

}  // namespace win32
