/*
 * Runs a poll loop on its own thread until it is stopped through a pipe, and lets an acceptor
 * pause watching its listener after running out of descriptors. In each round the watch callback
 * adds descriptors after the stop pipe and returns the poll timeout. The ready callback then gets
 * each of those descriptors that fired.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "win32/posix_ops.h"
#include "win32/thread_priority.h"

namespace win32::posix {

bool ServeThread::Start(Watch watch, Ready ready) {
  if (thread_.joinable() || pipe2(stopPipe_, O_CLOEXEC) != 0) return false;
  watch_ = std::move(watch);
  ready_ = std::move(ready);
  thread_ = StartNormalThread([this] { Run(); });
  return true;
}

void ServeThread::Run() {
  std::vector<pollfd> watched;
  for (;;) {
    watched.assign(1, pollfd{stopPipe_[0], POLLIN, 0});
    int patience = watch_(watched);
    if (poll(watched.data(), watched.size(), patience) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A byte on the stop pipe ends the loop before any other ready descriptor is served.
    if (watched[0].revents) return;
    for (std::size_t i = 1; i < watched.size(); ++i)
      if (watched[i].revents) ready_(watched[i]);
  }
}

int RestingAcceptor::Watch(std::vector<pollfd>& watched) {
  if (listener_ < 0) return -1;
  auto now = std::chrono::steady_clock::now();
  if (now >= restUntil_) {
    watched.push_back({listener_, POLLIN, 0});
    return -1;
  }
  // While resting, the listener is left out and poll wakes when the rest ends, rounded up: 1.2 ms
  // left waits 2 ms.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(restUntil_ - now).count());
}

int RestingAcceptor::Accept(int flags) {
  int peer = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | flags);
  if (peer < 0 && (errno == EMFILE || errno == ENFILE))
    restUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRestMs);
  return peer;
}

void ServeThread::Stop() {
  if (thread_.joinable()) {
    char stop = 1;
    ssize_t ignored = write(stopPipe_[1], &stop, 1);
    (void)ignored;
    thread_.join();
  }
  for (int& fd : stopPipe_)
    if (fd >= 0) {
      close(fd);
      fd = -1;
    }
  // Closing the pipe ends and clearing the callbacks lets Start run again on the same object.
  watch_ = nullptr;
  ready_ = nullptr;
}

}  // namespace win32::posix
