#include "blocking_echo_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void Echo(int fd) {
  char buffer[8192];
  for (;;) {
    ssize_t received = recv(fd, buffer, sizeof buffer, 0);
    if (received <= 0) break;
    for (ssize_t done = 0; done < received;) {
      ssize_t sent = send(fd, buffer + done, static_cast<size_t>(received - done), MSG_NOSIGNAL);
      if (sent <= 0) return;
      done += sent;
    }
  }
  shutdown(fd, SHUT_WR);
}

}  // namespace

BlockingEchoServer::~BlockingEchoServer() { Stop(); }

bool BlockingEchoServer::Start() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener_, SOMAXCONN) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return false;
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void BlockingEchoServer::Stop() {
  if (stopping_.exchange(true)) return;
  if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);  // wakes the accept
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    for (int fd : connections_) shutdown(fd, SHUT_RDWR);
  }
  for (auto& echoer : echoers_) echoer.join();
  for (int fd : connections_) close(fd);
  if (listener_ >= 0) close(listener_);
}

void BlockingEchoServer::AcceptLoop() {
  while (!stopping_) {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) break;
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::lock_guard lock(mutex_);
    connections_.push_back(fd);
    echoers_.emplace_back(Echo, fd);
  }
}
