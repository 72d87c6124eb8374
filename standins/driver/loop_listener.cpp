/*
 * Opens an owner-only listener without blocking and watches its descriptor on the loop, so each
 * readiness event runs `accept`.
 */
#include "loop_listener.h"

#include <sys/socket.h>

namespace kestrixd {

win32::posix::PrivateListener ListenOnLoop(EventLoop& loop, const std::string& path, int type,
                                           std::function<void()> accept) {
  win32::posix::PrivateListener listener = win32::posix::ListenPrivate(path, type | SOCK_NONBLOCK);
  if (!listener || !loop.Watch(listener.Fd(), [accept = std::move(accept)](std::uint32_t) { accept(); })) return {};
  // The close hook holds the loop by reference, so the loop must outlive the listener.
  listener.OnClose([&loop](int fd) { loop.Forget(fd); });
  return listener;
}

}  // namespace kestrixd
