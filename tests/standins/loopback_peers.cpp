/*
 * Blocking loopback sockets and small peers for tests. Sockets from ConnectTcp or accepted by
 * TcpServer get five-second timeouts, so a silent peer ends a receive with an empty string instead
 * of hanging. TcpServer binds port 0 and learns the chosen port through LocalPort. It runs the
 * handler for each connection on its own thread, which then closes the connection. UdpEcho answers
 * from one polling thread until its destructor stops it.
 */
#include "loopback_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace peers {
namespace {

void SetTimeout(int fd) {
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// Fills a sockaddr for "127.0.0.1"-style or "::1"-style text.
socklen_t MakeAddress(const std::string& address, std::uint16_t port, sockaddr_storage& storage) {
  std::memset(&storage, 0, sizeof storage);
  // Any colon selects IPv6, and the returned length matches that family for bind and connect.
  if (address.find(':') != std::string::npos) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr);
    return sizeof *v6;
  }
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  v4->sin_family = AF_INET;
  v4->sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &v4->sin_addr);
  return sizeof *v4;
}

std::uint16_t LocalPort(int fd) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  // After a bind to port 0, this reports the port the kernel chose.
  getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
  return ntohs(storage.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

std::string PortBytes(std::uint16_t port) {
  // High byte first: 8080 (0x1F90) gives 0x1F, 0x90.
  return std::string{static_cast<char>(port >> 8), static_cast<char>(port & 0xFF)};
}

}  // namespace

int ConnectTcp(const std::string& address, std::uint16_t port) {
  sockaddr_storage storage;
  socklen_t length = MakeAddress(address, port, storage);
  int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  SetTimeout(fd);
  if (connect(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the test process.
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::string ReceiveSome(int fd, std::size_t most) {
  std::string bytes(most, '\0');
  ssize_t n = recv(fd, &bytes[0], most, 0);
  // End of stream, timeout and error all give n <= 0, and so an empty string.
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return bytes;
}

std::string ReceiveExactly(int fd, std::size_t count) {
  std::string bytes;
  while (bytes.size() < count) {
    std::string piece = ReceiveSome(fd, count - bytes.size());
    if (piece.empty()) break;
    bytes += piece;
  }
  return bytes;
}

std::string ReceiveToEnd(int fd) {
  std::string bytes;
  for (std::string piece; !(piece = ReceiveSome(fd)).empty();) bytes += piece;
  return bytes;
}

TcpServer::TcpServer(const std::string& address, std::function<void(int fd)> handler)
    : handler_(std::move(handler)) {
  sockaddr_storage storage;
  socklen_t length = MakeAddress(address, 0, storage);
  int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // On failure listener_ stays -1, so Listening() is false and the destructor does nothing.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(fd, 64) != 0) {
    if (fd >= 0) close(fd);
    return;
  }
  listener_ = fd;
  port_ = LocalPort(fd);
  acceptor_ = std::thread([this] {
    for (;;) {
      int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      SetTimeout(client);
      // The destructor reads connections_ only after joining this thread.
      std::lock_guard<std::mutex> lock(mutex_);
      connections_.emplace_back([this, client] {
        handler_(client);
        close(client);
      });
    }
  });
}

TcpServer::~TcpServer() {
  if (listener_ < 0) return;
  // Shutting the listener down wakes accept4 so the acceptor returns. Joining the acceptor first
  // means no thread is added while the list below is being joined.
  shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  close(listener_);
  for (auto& connection : connections_) connection.join();
}

std::string PatternBytes(std::size_t size) {
  std::string bytes(size, '\0');
  // Byte 1 is 131, and byte 2 is 262 & 0xFF = 6.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7919) & 0xFF);
  return bytes;
}

void ServeHttp(int fd) {
  std::string request;
  while (request.find("\r\n\r\n") == std::string::npos) {
    std::string piece = ReceiveSome(fd);
    if (piece.empty()) return;
    request += piece;
  }
  // "GET /1024 HTTP/1.1" gives 1024, because stoul stops at the space.
  std::size_t size = std::stoul(request.substr(request.find('/') + 1));
  SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\nConnection: close\r\n\r\n" +
                  PatternBytes(size));
  // The half-close ends the body. Draining then keeps the socket open until the client closes or
  // the read times out.
  shutdown(fd, SHUT_WR);
  ReceiveToEnd(fd);
}

UdpEcho::UdpEcho() {
  sockaddr_storage storage;
  socklen_t length = MakeAddress("127.0.0.1", 0, storage);
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  bind(fd_, reinterpret_cast<sockaddr*>(&storage), length);
  port_ = LocalPort(fd_);
  thread_ = std::thread([this] {
    std::string buffer(65536, '\0');
    while (!stop_) {
      pollfd ready{fd_, POLLIN, 0};
      // The 50 ms poll lets the loop notice stop_ soon after the destructor sets it.
      if (poll(&ready, 1, 50) <= 0) continue;
      sockaddr_storage from{};
      socklen_t fromLength = sizeof from;
      ssize_t n = recvfrom(fd_, &buffer[0], buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      // Each datagram, empty ones too, goes back to the address it came from.
      if (n >= 0) sendto(fd_, buffer.data(), static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
  });
}

UdpEcho::~UdpEcho() {
  stop_ = true;
  thread_.join();
  close(fd_);
}

std::string Ipv4Field(const std::string& dotted, std::uint16_t port) {
  in_addr address{};
  inet_pton(AF_INET, dotted.c_str(), &address);
  return std::string(1, '\x01') + std::string(reinterpret_cast<const char*>(&address), 4) + PortBytes(port);
}

std::string DomainField(const std::string& name, std::uint16_t port) {
  // "abc" with port 80 gives 03 03 'a' 'b' 'c' 00 50, since the name's length travels as one byte
  // ahead of it.
  return std::string(1, '\x03') + static_cast<char>(name.size()) + name + PortBytes(port);
}

}  // namespace peers
