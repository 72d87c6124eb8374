/*
 * Runs an echo server on loopback with one detached thread per connection. Start spawns the accept
 * thread, and Stop's teardown relies on mutex_ guarding both stopping_ and connections_.
 */
#include "blocking_echo_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

BlockingEchoServer::~BlockingEchoServer() { Stop(); }

bool BlockingEchoServer::Start() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 lets the kernel choose the port, and getsockname reads it back for port_.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener_, SOMAXCONN) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return false;
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void BlockingEchoServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    // A second Stop, such as the destructor's after an explicit one, returns here.
    if (stopping_) return;
    stopping_ = true;
    // Runs under the same lock AcceptLoop takes before inserting, so no connection added later
    // escapes the shutdown.
    for (int fd : connections_) shutdown(fd, SHUT_RDWR);  // wakes each echo thread
  }
  if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);  // wakes the accept
  if (acceptor_.joinable()) acceptor_.join();
  std::unique_lock lock(mutex_);
  // The echo threads are detached, so this wait for their erasures is what stops them outliving
  // the object.
  ended_.wait(lock, [&] { return connections_.empty(); });
  if (listener_ >= 0) close(listener_);
}

void BlockingEchoServer::AcceptLoop() {
  for (;;) {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) break;
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::lock_guard lock(mutex_);
    if (stopping_) {
      close(fd);
      break;
    }
    connections_.insert(fd);
    std::thread([this, fd] { Echo(fd); }).detach();
  }
}

void BlockingEchoServer::Echo(int fd) {
  char buffer[8192];
  for (bool open = true; open;) {
    ssize_t received = recv(fd, buffer, sizeof buffer, 0);
    open = received > 0;
    for (ssize_t done = 0; open && done < received;) {
      // MSG_NOSIGNAL makes a write to a closed peer fail instead of raising SIGPIPE.
      ssize_t sent = send(fd, buffer + done, static_cast<size_t>(received - done), MSG_NOSIGNAL);
      open = sent > 0;
      done += sent;
    }
  }
  // Closing under the lock keeps Stop from shutting down a descriptor number that was already
  // closed and reused.
  std::lock_guard lock(mutex_);
  close(fd);
  connections_.erase(fd);
  ended_.notify_all();
}
