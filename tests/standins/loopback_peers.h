// Small peers of the tests' own on loopback: a TCP server that runs a handler per connection,
// a UDP echo, and a blocking SOCKS5 client that speaks the protocol byte by byte.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace peers {

// Socket helpers over blocking descriptors with a receive timeout, so a test never hangs.
int ConnectTcp(const std::string& address, std::uint16_t port);
bool SendAll(int fd, const std::string& bytes);
std::string ReceiveSome(int fd, std::size_t most = 65536);       // "" on end or timeout
std::string ReceiveExactly(int fd, std::size_t count);           // shorter on end or timeout
std::string ReceiveToEnd(int fd);

class TcpServer {
 public:
  // Listens on address:0 ("127.0.0.1" or "::1"); each connection runs `handler` on a thread.
  TcpServer(const std::string& address, std::function<void(int fd)> handler);
  ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;
  bool Listening() const { return listener_ >= 0; }
  std::uint16_t Port() const { return port_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::function<void(int)> handler_;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
};

// GET /N answers 200 with N bytes of PatternBytes(N).
void ServeHttp(int fd);
std::string PatternBytes(std::size_t size);

class UdpEcho {
 public:
  UdpEcho();
  ~UdpEcho();
  UdpEcho(const UdpEcho&) = delete;
  UdpEcho& operator=(const UdpEcho&) = delete;
  std::uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A SOCKS5 request or reply address field for IPv4 127.0.0.1 or a name.
std::string Ipv4Field(const std::string& dotted, std::uint16_t port);
std::string DomainField(const std::string& name, std::uint16_t port);

}  // namespace peers
