/*
 * Wraps one epoll set that carries three kinds of registration, told apart by the 64-bit event
 * data: the wake eventfd under tag 1, odd tags for descriptors watched one event at a time, and
 * even handle values for sockets. WaitAndPerform dispatches each event by that value: tags go to
 * the listener, and handles are looked up again, so an event for a closed socket is dropped.
 */
#include "readiness_set.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "socket_object.h"

namespace win32 {
namespace {

// No handle is odd; the wake descriptor is tag 1.
constexpr std::uint64_t kWakeTag = 1;

std::uint32_t ReadyEventsOf(std::uint32_t seen) {
  std::uint32_t ready = 0;
  // Hang-up and error count as both readable and writable, so operations waiting in either
  // direction are run.
  if (seen & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) ready |= kReadable;
  if (seen & (EPOLLOUT | EPOLLHUP | EPOLLERR)) ready |= kWritable;
  return ready;
}

}  // namespace

ReadinessSet::ReadinessSet()
    : epoll_(epoll_create1(EPOLL_CLOEXEC)), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  epoll_event event{};
  event.events = EPOLLIN | EPOLLET;
  event.data.u64 = kWakeTag;
  // If the eventfd cannot join the set, wake_ becomes -1 and Valid reports false.
  if (Valid() && epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event) != 0) {
    close(wake_);
    wake_ = -1;
  }
}

ReadinessSet::~ReadinessSet() {
  if (epoll_ >= 0) close(epoll_);
  if (wake_ >= 0) close(wake_);
}

bool ReadinessSet::Watch(int fd, HANDLE handle) {
  if (!Valid()) return false;
  epoll_event event{};
  event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
  event.data.u64 = reinterpret_cast<std::uint64_t>(handle);
  return epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) == 0;
}

bool ReadinessSet::WatchTagged(int fd, std::uint64_t tag) {
  epoll_event event{};
  // EPOLLONESHOT disables the descriptor after one event until ArmTagged re-enables it with
  // EPOLL_CTL_MOD.
  event.events = EPOLLIN | EPOLLONESHOT;
  event.data.u64 = tag;
  return Valid() && epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) == 0;
}

bool ReadinessSet::ArmTagged(int fd, std::uint64_t tag) {
  epoll_event event{};
  event.events = EPOLLIN | EPOLLONESHOT;
  event.data.u64 = tag;
  return Valid() && epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event) == 0;
}

void ReadinessSet::WaitAndPerform(int milliseconds, TagListener* listener, std::atomic<bool>* asleep) {
  constexpr int kBatch = 128;
  epoll_event events[kBatch];
  int count = epoll_wait(epoll_, events, kBatch, milliseconds);
  if (asleep) asleep->store(false, std::memory_order_relaxed);
  for (int i = 0; i < count; ++i) {
    std::uint64_t data = events[i].data.u64;
    // This is checked before the odd-tag test, since tag 1 is itself odd.
    if (data == kWakeTag) {
      // Nothing to take: an edge-triggered eventfd reports every write anew, read or not.
    } else if (data & 1) {
      if (listener) listener->OnTagged(data);
    } else if (auto socket = LookupHandleAs<SocketObject>(reinterpret_cast<HANDLE>(data))) {
      socket->OnReady(ReadyEventsOf(events[i].events));
    }
  }
}

// The count is never read back: it would take 2^64 writes to fill.
void ReadinessSet::Interrupt() {
  std::uint64_t one = 1;
  ssize_t written = write(wake_, &one, sizeof one);
  (void)written;
}

}  // namespace win32
