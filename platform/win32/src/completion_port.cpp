/*
 * Queues completion packets for GetQueuedCompletionStatus, and lets the threads that dequeue take
 * turns serving socket readiness. A port holds a packet queue, a stack of sleeping threads and a
 * ReadinessSet it shares with the SocketReactor. At most one thread inside Dequeue waits on that
 * set at a time (polling_), while the others sleep on their own futex word until Post or Watch
 * wakes one. A thread leaving Dequeue wakes another, so that neither queued packets nor an
 * unwatched set are left behind. Closing the handle drops the queue and wakes every sleeper.
 */
#include "completion_port.h"

#include <algorithm>
#include <chrono>
#include <climits>

#include "fault_injection.h"
#include "socket_reactor.h"
#include "win32/errors.h"
#include "win32/io_completion.h"
#include "win32/synch.h"

namespace win32 {
namespace {

// The port whose readiness set the calling thread is waiting on or serving.
thread_local const CompletionPort* t_polling = nullptr;

// Milliseconds left until the deadline for an epoll wait: -1 for none, 0 once it has passed.
int MillisecondsLeft(const std::chrono::steady_clock::time_point* deadline) {
  // Rounding up means 0.2 ms left waits 1 ms instead of making a non-blocking wait before the
  // deadline. The count is clamped to INT_MAX for epoll's int.
  if (!deadline) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), INT_MAX));
}

}  // namespace

CompletionPort::CompletionPort() : readiness_(std::make_shared<ReadinessSet>()) {}

// Pops the top sleeper and marks it woken before unlocking, so that a sleeper which has timed out
// and relocked sees woken and leaves the stack alone. Returns with the lock released when it woke
// a thread, and still held when there was none.
bool CompletionPort::WakeOneLocked(std::unique_lock<std::mutex>& lock) {
  Sleeper* sleeper = sleepers_;
  if (!sleeper) return false;
  sleepers_ = sleeper->below;
  sleeper->woken.store(1, std::memory_order_release);
  lock.unlock();
  FutexWake(&sleeper->woken, 1);  // it may have left already: only the address is used
  return true;
}

// Unlinks a sleeper that left its wait by deadline, since nobody else popped it from the stack.
void CompletionPort::RemoveSleeperLocked(Sleeper& sleeper) {
  for (Sleeper** at = &sleepers_; *at; at = &(*at)->below) {
    if (*at == &sleeper) {
      *at = sleeper.below;
      return;
    }
  }
}

void CompletionPort::Post(const CompletionPacket& packet) {
  std::unique_lock lock(mutex_);
  // After close a post is dropped, yet PostQueuedCompletionStatus still returns TRUE.
  if (closed_) return;
  packets_.push_back(packet);
  // The thread that waits on the set takes what it performs once its wait returns, and one that
  // has returned from its wait looks at the packets before it waits again.
  if (t_polling == this) return;
  if (WakeOneLocked(lock)) return;
  // Interrupts at most once per wait, and only while the poller is marked as asleep in it.
  if (polling_ && !interrupted_ && pollerAsleep_.load(std::memory_order_relaxed)) {
    interrupted_ = true;
    lock.unlock();
    readiness_->Interrupt();
  }
}

bool CompletionPort::Dequeue(DWORD milliseconds, CompletionPacket& packet, DWORD& reason) {
  std::chrono::steady_clock::time_point deadlineAt;
  const std::chrono::steady_clock::time_point* deadline = nullptr;
  // INFINITE leaves deadline null, which MillisecondsLeft turns into -1.
  if (milliseconds != INFINITE) {
    deadlineAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    deadline = &deadlineAt;
  }
  std::unique_lock lock(mutex_);
  ++present_;
  ++arrivals_;
  bool dequeued = false, polled = false;
  for (;;) {
    if (closed_) {
      reason = ERROR_ABANDONED_WAIT_0;
      break;
    }
    if (!packets_.empty()) {
      packet = packets_.front();
      packets_.pop_front();
      dequeued = true;
      break;
    }
    int left = MillisecondsLeft(deadline);
    bool canPoll = watching_ && !polling_;
    // Even a wait that may not sleep performs what is ready once.
    if (left == 0 && (polled || !canPoll)) {
      reason = WAIT_TIMEOUT;
      break;
    }
    if (canPoll) {
      polled = true;
      polling_ = true;
      interrupted_ = false;
      pollerAsleep_.store(true, std::memory_order_relaxed);
      lock.unlock();
      // Lets a Post made by the work performed here skip waking anyone, since this thread looks at
      // the queue again before it waits.
      t_polling = this;
      readiness_->WaitAndPerform(left, nullptr, &pollerAsleep_);
      t_polling = nullptr;
      lock.lock();
      polling_ = false;
      continue;
    }
    // The Sleeper lives in this frame. WakeOneLocked unlinks it before setting woken and
    // afterwards uses only its address.
    Sleeper self;
    self.below = sleepers_;
    sleepers_ = &self;
    lock.unlock();
    while (self.woken.load(std::memory_order_acquire) == 0 &&
           (!deadline || std::chrono::steady_clock::now() < *deadline))
      FutexWait(self.woken, 0, deadline);
    lock.lock();
    // Still 0 means the deadline ended the wait; the entry is still on the stack and must be
    // unlinked before this frame leaves.
    if (self.woken.load(std::memory_order_relaxed) == 0) RemoveSleeperLocked(self);
  }
  --present_;
  // Someone has to take what is left, and to wait for readiness while this thread is away.
  if (!packets_.empty() || (watching_ && !polling_ && !closed_)) WakeOneLocked(lock);
  return dequeued;
}

// The first Watch hands the port to the reactor as a weak pointer, which does not keep the port
// alive.
bool CompletionPort::Watch(int fd, HANDLE handle) {
  if (!readiness_->Watch(fd, handle)) return false;
  bool first;
  {
    std::lock_guard lock(mutex_);
    first = !watching_;
    watching_ = true;
  }
  if (first) SocketReactor::Instance().AddPort(weak_from_this(), readiness_);
  // A thread may be asleep while nobody waits on the set.
  std::unique_lock lock(mutex_);
  // A sleeper woken here finds the set unwatched and becomes its poller.
  if (!polling_ && !closed_) WakeOneLocked(lock);
  return true;
}

bool CompletionPort::AwaySinceLastLook() {
  std::lock_guard lock(mutex_);
  // Away when no thread is inside Dequeue and none has entered since the last call. Any thread
  // entering and leaving between two calls makes the second one false.
  bool away = present_ == 0 && arrivals_ == arrivalsSeen_;
  arrivalsSeen_ = arrivals_;
  return away;
}

bool CompletionPort::IsAway() {
  std::lock_guard lock(mutex_);
  return present_ == 0;
}

void CompletionPort::OnHandleClosed() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  packets_.clear();
  while (WakeOneLocked(lock)) lock.lock();
  bool interrupt = polling_;
  lock.unlock();
  if (interrupt) readiness_->Interrupt();
}

}  // namespace win32

HANDLE CreateIoCompletionPort(HANDLE fileHandle, HANDLE existingCompletionPort, ULONG_PTR completionKey,
                              DWORD) {
  using namespace win32;
  if (Fault fault = TakeFault(win32test::Call::CreateIoCompletionPort)) {
    SetLastError(fault.error);
    return nullptr;
  }
  // INVALID_HANDLE_VALUE asks for a new port, which allows no existing port to be named.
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
  // When joining an existing port, that same handle comes back. A new port gets a handle only
  // after the association succeeds, so a failed one leaves no handle.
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
  // A timeout or a closed port leaves *overlapped null, which tells a failed dequeue apart from a
  // failed operation.
  if (!port->Dequeue(milliseconds, packet, reason)) {
    SetLastError(reason);
    return FALSE;
  }
  *numberOfBytesTransferred = packet.bytes;
  *completionKey = packet.key;
  *overlapped = packet.overlapped;
  // A packet with an error still fills in every output, then returns FALSE with that error.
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
  // A posted packet always carries error 0.
  port->Post({completionKey, numberOfBytesTransferred, overlapped, 0});
  return TRUE;
}
