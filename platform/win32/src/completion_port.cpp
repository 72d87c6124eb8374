#include "completion_port.h"

#include <chrono>

#include "fault_injection.h"
#include "win32/errors.h"
#include "win32/io_completion.h"
#include "win32/synch.h"

namespace win32 {

void CompletionPort::Post(const CompletionPacket& packet) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    packets_.push_back(packet);
  }
  ready_.notify_one();
}

bool CompletionPort::Dequeue(DWORD milliseconds, CompletionPacket& packet, DWORD& reason) {
  std::unique_lock lock(mutex_);
  auto ready = [this] { return closed_ || !packets_.empty(); };
  if (milliseconds == INFINITE) {
    ready_.wait(lock, ready);
  } else if (!ready_.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
    reason = WAIT_TIMEOUT;
    return false;
  }
  if (closed_) {
    reason = ERROR_ABANDONED_WAIT_0;
    return false;
  }
  packet = packets_.front();
  packets_.pop_front();
  return true;
}

void CompletionPort::OnHandleClosed() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    packets_.clear();
  }
  ready_.notify_all();
}

}  // namespace win32

HANDLE CreateIoCompletionPort(HANDLE fileHandle, HANDLE existingCompletionPort, ULONG_PTR completionKey,
                              DWORD) {
  using namespace win32;
  if (Fault fault = TakeFault(win32test::Call::CreateIoCompletionPort)) {
    SetLastError(fault.error);
    return nullptr;
  }
  if (fileHandle == INVALID_HANDLE_VALUE) {
    if (existingCompletionPort) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    return InsertHandle(std::make_shared<CompletionPort>());
  }
  auto target = std::dynamic_pointer_cast<CompletionTarget>(LookupHandle(fileHandle));
  if (!target) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::shared_ptr<CompletionPort> port;
  HANDLE portHandle = existingCompletionPort;
  if (portHandle) {
    port = LookupHandleAs<CompletionPort>(portHandle);
  } else {
    port = std::make_shared<CompletionPort>();
  }
  if (!port) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!target->AssociatePort(port, completionKey)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return portHandle ? portHandle : InsertHandle(std::move(port));
}

BOOL GetQueuedCompletionStatus(HANDLE completionPort, LPDWORD numberOfBytesTransferred, PULONG_PTR completionKey,
                               LPOVERLAPPED* overlapped, DWORD milliseconds) {
  using namespace win32;
  *overlapped = nullptr;
  auto port = LookupHandleAs<CompletionPort>(completionPort);
  if (!port) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  CompletionPacket packet;
  DWORD reason = 0;
  if (!port->Dequeue(milliseconds, packet, reason)) {
    SetLastError(reason);
    return FALSE;
  }
  *numberOfBytesTransferred = packet.bytes;
  *completionKey = packet.key;
  *overlapped = packet.overlapped;
  if (packet.error != 0) {
    SetLastError(packet.error);
    return FALSE;
  }
  return TRUE;
}

BOOL PostQueuedCompletionStatus(HANDLE completionPort, DWORD numberOfBytesTransferred, ULONG_PTR completionKey,
                                LPOVERLAPPED overlapped) {
  using namespace win32;
  if (Fault fault = TakeFault(win32test::Call::PostQueuedCompletionStatus)) {
    SetLastError(fault.error);
    return FALSE;
  }
  auto port = LookupHandleAs<CompletionPort>(completionPort);
  if (!port) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  port->Post({completionKey, numberOfBytesTransferred, overlapped, 0});
  return TRUE;
}
