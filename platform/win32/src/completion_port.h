// Completion ports and the handles that complete through them.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "handle_table.h"

namespace win32 {

struct CompletionPacket {
  ULONG_PTR key = 0;
  DWORD bytes = 0;
  OVERLAPPED* overlapped = nullptr;
  DWORD error = 0;  // Win32 code; 0 for a successful operation or a posted packet
};

class CompletionPort final : public KernelObject {
 public:
  // Dropped once the port is closed.
  void Post(const CompletionPacket& packet);
  // false when nothing was dequeued; reason is WAIT_TIMEOUT or ERROR_ABANDONED_WAIT_0.
  bool Dequeue(DWORD milliseconds, CompletionPacket& packet, DWORD& reason);
  void OnHandleClosed() override;

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<CompletionPacket> packets_;
  bool closed_ = false;
};

// A kernel object whose overlapped operations complete through a port.
class CompletionTarget {
 public:
  virtual ~CompletionTarget() = default;
  // false when the object already has a port.
  virtual bool AssociatePort(std::shared_ptr<CompletionPort> port, ULONG_PTR key) = 0;
};

}  // namespace win32
