#include "socket_reactor.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

#include "socket_object.h"

namespace win32 {

SocketReactor& SocketReactor::Instance() {
  static SocketReactor* reactor = new SocketReactor;  // runs until the process ends
  return *reactor;
}

SocketReactor::SocketReactor() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {
  if (epoll_ >= 0) std::thread([this] { Run(); }).detach();
}

bool SocketReactor::Watch(int fd, HANDLE handle) {
  if (epoll_ < 0) return false;
  epoll_event event{};
  event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
  // The handle, not the object: an event that arrives after the socket was closed finds nothing.
  event.data.u64 = reinterpret_cast<std::uint64_t>(handle);
  return epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) == 0;
}

void SocketReactor::Run() {
  constexpr int kBatch = 256;
  epoll_event events[kBatch];
  for (;;) {
    int count = epoll_wait(epoll_, events, kBatch, -1);
    if (count < 0 && errno != EINTR) return;
    for (int i = 0; i < count; ++i) {
      auto socket = LookupHandleAs<SocketObject>(reinterpret_cast<HANDLE>(events[i].data.u64));
      if (!socket) continue;
      std::uint32_t seen = events[i].events, ready = 0;
      if (seen & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) ready |= kReadable;
      if (seen & (EPOLLOUT | EPOLLHUP | EPOLLERR)) ready |= kWritable;
      socket->OnReady(ready);
    }
  }
}

}  // namespace win32
