// The native side of the proxy benchmark: the destination's servers, the clients that measure,
// and a SOCKS5 UDP client that talks to the server straight. Addresses are dotted IPv4 texts,
// ports in host byte order. This header includes neither socket API.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// Moves this process, before it starts any thread, into a network namespace of its own with lo
// up and the destination's address 198.18.0.1 on it; false when it cannot (needs root).
bool EnterNetworkNamespace();

// Waits until something listens on the TCP port of 127.0.0.1, without connecting to it: a
// connection straight to redsocks would be relayed back into redsocks through the SOCKS server.
bool WaitForListening(std::uint16_t port);

// Sends `bytes` bytes on every accepted connection, each from a thread of its own, then closes.
// With 0 bytes it answers each connection's 16-byte request with the same 16 bytes instead; with
// kEchoes it sends back what each connection sends, from a thread of its own, until its end.
class DestinationServer {
 public:
  static constexpr std::uint64_t kEchoes = ~std::uint64_t{0};
  DestinationServer(const char* address, std::uint64_t bytes);
  ~DestinationServer();
  bool ok() const { return fd_ >= 0; }
  std::uint16_t Port() const { return port_; }

 private:
  void Accept();
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::uint64_t bytes_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Called with the client socket's local port after bind, before connect: the moment the
// redirection controller saves its record.
using BeforeConnect = std::function<void(std::uint16_t localPort)>;

struct ClientOptions {
  const char* address;
  std::uint16_t port;
  BeforeConnect beforeConnect;
  int mark = 0;  // SO_MARK, which the benchmark's iptables rules match
  // A SOCKS5 server on 127.0.0.1 that is asked to connect to address and port, instead of
  // connecting there; 0 for none.
  std::uint16_t socks = 0;
};

// Connects and reads to the end of stream; the bytes read, -1 on failure.
long long Download(const ClientOptions& options);
// Connect, a 16-byte request, the 16-byte answer, close; false on failure.
bool SmallExchange(const ClientOptions& options);
// On one connection to an echo, `count` 64-byte requests, each sent once the reply to the one
// before came, at most `perSecond` a second (0: flat out); each round trip in microseconds,
// none on failure.
std::vector<double> RequestReplies(const ClientOptions& options, int count, double perSecond = 0);

// RFC 1928 UDP ASSOCIATE on a blocking control connection, then datagrams with the header to the
// relay at the server's address.
class Socks5UdpClient {
 public:
  bool Associate(const char* server, std::uint16_t port);
  ~Socks5UdpClient();
  bool Send(const char* destination, std::uint16_t port, const char* data, size_t length);
  // One datagram from the relay within the time limit; its payload length, -1 when none came.
  long Receive(int milliseconds);

 private:
  int control_ = -1;
  int udp_ = -1;
  std::string relay_;
  std::uint16_t relayPort_ = 0;
};

}  // namespace bench
