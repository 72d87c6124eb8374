// DeviceChannel: the driver's answers, completing requests, and cancelling them.
#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "device_channel.h"
#include "device_channel_parts.h"
#include "win32/ntstatus.h"
#include "win32/synch.h"

namespace win32 {

using device::FrameKind;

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

}  // namespace win32
