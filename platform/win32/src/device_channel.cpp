#include "device_channel.h"

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "win32/errors.h"
#include "win32/ntstatus.h"
#include "win32/synch.h"
#include "win32/threads.h"

namespace win32 {

using device::FrameHeader;
using device::FrameKind;

struct DeviceChannel::Operation {
  FrameKind kind;
  DWORD thread;
  LPOVERLAPPED overlapped;
  void* output;
  DWORD outputSize;
  bool dispatched = false;
  bool done = false;
  NTSTATUS status = STATUS_PENDING;
  ULONGLONG information = 0;
};

namespace {

// How long an open waits for the driver's greeting; the stand-in answers at once when it runs.
constexpr int kGreetingSeconds = 10;

DWORD OpenError(int error) { return error == EACCES || error == EPERM ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND; }

bool ReceiveGreeting(int socket, NTSTATUS& status) {
  timeval limit{kGreetingSeconds, 0};
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  device::Frame hello;
  bool received = device::ReceiveFrame(socket, hello) == 1 && hello.header.kind == static_cast<uint32_t>(FrameKind::Hello);
  for (int file : hello.files) close(file);
  timeval none{0, 0};
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
  status = hello.header.status;
  return received;
}

}  // namespace

std::shared_ptr<DeviceChannel> DeviceChannel::Open(const std::string& socketPath, bool overlapped, DWORD& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof address.sun_path) {
    error = ERROR_FILENAME_EXCED_RANGE;
    return nullptr;
  }
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  int socket = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (socket < 0) {
    error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = OpenError(errno);
    close(socket);
    return nullptr;
  }
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  if (!device::PeerIsTrusted(socket)) {
    error = ERROR_ACCESS_DENIED;
  } else if (!ReceiveGreeting(socket, status)) {
    error = ERROR_FILE_NOT_FOUND;
  } else if (!NT_SUCCESS(status)) {
    error = RtlNtStatusToDosError(status);
  } else {
    return std::shared_ptr<DeviceChannel>(new DeviceChannel(socket, overlapped));
  }
  close(socket);
  return nullptr;
}

DeviceChannel::DeviceChannel(int socket, bool overlapped) : socket_(socket), overlapped_(overlapped) {
  receiver_ = std::thread([this] { ReceiveLoop(); });
}

DeviceChannel::~DeviceChannel() { Shutdown(); }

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
  const bool async = overlapped_ && overlapped;
  auto operation = std::make_shared<Operation>(Operation{kind, GetCurrentThreadId(), overlapped, output, outputSize});
  if (overlapped) {
    overlapped->InternalHigh = 0;
    __atomic_store_n(&overlapped->Internal, static_cast<ULONG_PTR>(STATUS_PENDING), __ATOMIC_RELEASE);
    if (overlapped->hEvent) ResetEvent(overlapped->hEvent);
  }
  SetSignalled(false);
  ULONGLONG sequence;
  {
    std::lock_guard lock(mutex_);
    if (!open_) {
      SetLastError(ERROR_BROKEN_PIPE);
      return FALSE;
    }
    sequence = nextSequence_++;
    pending_.emplace(sequence, operation);
  }
  FrameHeader header{static_cast<uint32_t>(kind), 0, sequence, code, outputSize, 0, inputSize, 0};
  bool sent = device::SendFrame(socket_, header, input);

  std::unique_lock lock(mutex_);
  if (!sent && !operation->done) {
    pending_.erase(sequence);
    operation->done = true;
    operation->status = STATUS_PIPE_BROKEN;
  }
  changed_.wait(lock, [&] { return operation->dispatched || operation->done; });
  if (!operation->done && async) {
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  changed_.wait(lock, [&] { return operation->done; });
  if (done) *done = static_cast<DWORD>(operation->information);
  if (!NT_SUCCESS(operation->status)) {
    SetLastError(RtlNtStatusToDosError(operation->status));
    return FALSE;
  }
  return TRUE;
}

void DeviceChannel::ReceiveLoop() {
  device::Frame frame;
  while (device::ReceiveFrame(socket_, frame) == 1) {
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
  }
  std::lock_guard lock(mutex_);
  open_ = false;
  CompleteAllLocked(STATUS_PIPE_BROKEN);
}

void DeviceChannel::OnComplete(device::Frame& frame) {
  NTSTATUS status = frame.header.status;
  ULONGLONG information = frame.header.information;
  if (frame.header.code == device::kMapBuffers && NT_SUCCESS(status) && !MapBuffers(frame)) {
    status = STATUS_UNSUCCESSFUL;
    information = 0;
  }
  std::lock_guard lock(mutex_);
  auto found = pending_.find(frame.header.sequence);
  if (found == pending_.end()) return;  // cancelled here already
  Operation& operation = *found->second;
  if (operation.kind != FrameKind::Write) {
    size_t copied = std::min<size_t>(frame.payload.size(), operation.outputSize);
    if (copied) std::memcpy(operation.output, frame.payload.data(), copied);
    information = std::min<ULONGLONG>(information, copied);
  }
  CompleteLocked(operation, status, information);
  pending_.erase(found);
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
  // A request the driver failed while dispatching it signals nothing, as on Windows.
  bool signal = operation.dispatched || NT_SUCCESS(status) || status == STATUS_CANCELLED;
  operation.status = status;
  operation.information = information;
  operation.done = true;
  if (LPOVERLAPPED overlapped = operation.overlapped) {
    overlapped->InternalHigh = static_cast<ULONG_PTR>(information);
    __atomic_store_n(&overlapped->Internal, static_cast<ULONG_PTR>(static_cast<ULONG>(status)), __ATOMIC_RELEASE);
    if (signal && overlapped->hEvent) SetEvent(overlapped->hEvent);
  }
  if (signal) SetSignalled(true);
  changed_.notify_all();
}

void DeviceChannel::CompleteAllLocked(NTSTATUS status) {
  for (auto& entry : pending_) CompleteLocked(*entry.second, status, 0);
  pending_.clear();
}

void DeviceChannel::CancelThreadIo(DWORD threadId) {
  std::vector<ULONGLONG> cancelled;
  {
    std::lock_guard lock(mutex_);
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->second->thread != threadId) {
        ++it;
        continue;
      }
      CompleteLocked(*it->second, STATUS_CANCELLED, 0);
      cancelled.push_back(it->first);
      it = pending_.erase(it);
    }
  }
  for (ULONGLONG sequence : cancelled) {
    FrameHeader header{static_cast<uint32_t>(FrameKind::Cancel), 0, sequence, 0, 0, 0, 0, 0};
    device::SendFrame(socket_, header, nullptr);
  }
}

void DeviceChannel::SetSignalled(bool signalled) {
  std::lock_guard lock(DispatcherLock());
  signalled_ = signalled;
  if (signalled) WakeWaitersLocked();
}

void DeviceChannel::OnHandleClosed() { Shutdown(); }

void DeviceChannel::Shutdown() {
  std::call_once(shutdown_, [this] {
    {
      std::lock_guard lock(mutex_);
      open_ = false;
      CompleteAllLocked(STATUS_CANCELLED);
    }
    ::shutdown(socket_, SHUT_RDWR);
    if (receiver_.joinable()) receiver_.join();
    close(socket_);
    for (auto& buffer : buffers_)
      if (buffer.address) munmap(buffer.address, buffer.length);
  });
}

}  // namespace win32
