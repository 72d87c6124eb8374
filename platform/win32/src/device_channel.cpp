// DeviceChannel: opening and the driver's greeting, and the end of the handle.
#include "device_channel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>

#include "device_channel_parts.h"
#include "win32/errors.h"
#include "win32/ntstatus.h"
#include "win32/posix_ops.h"
#include "win32/thread_priority.h"

namespace win32 {

using device::FrameKind;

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

}  // namespace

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
