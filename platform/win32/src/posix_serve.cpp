#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "win32/posix_ops.h"

namespace win32::posix {

bool ServeThread::Start(Watch watch, Ready ready) {
  if (thread_.joinable() || pipe2(stopPipe_, O_CLOEXEC) != 0) return false;
  watch_ = std::move(watch);
  ready_ = std::move(ready);
  thread_ = std::thread(&ServeThread::Run, this);
  return true;
}

void ServeThread::Run() {
  std::vector<pollfd> watched;
  for (;;) {
    watched.assign(1, pollfd{stopPipe_[0], POLLIN, 0});
    watch_(watched);
    if (poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[0].revents) return;
    for (std::size_t i = 1; i < watched.size(); ++i)
      if (watched[i].revents) ready_(watched[i]);
  }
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
  watch_ = nullptr;
  ready_ = nullptr;
}

}  // namespace win32::posix
