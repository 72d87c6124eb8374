/*
 * Runs both ends of the proxy benchmark on blocking sockets. Connect builds every client
 * connection. It can bind a fresh local port and report it through beforeConnect, and it can
 * tunnel through a SOCKS5 CONNECT. Download, SmallExchange and RequestReplies then measure over
 * that connection. DestinationServer owns a listener and an accept thread that hands each
 * connection to Serve, inline for the 16-byte exchange and on a detached thread otherwise.
 * Socks5UdpClient keeps its UDP ASSOCIATE control connection open beside its datagram socket.
 */
#include "bench_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "native_io.h"
#include "test_support.h"

namespace bench {

namespace {

using nativeio::Address;
using nativeio::WriteAll;

// Loops because recv may return fewer bytes than asked. It returns false on an error or an early
// end of stream, and leaves errno 0 in the latter case so that callers can tell the two apart.
bool ReadExact(int fd, char* data, size_t length) {
  while (length > 0) {
    ssize_t got = recv(fd, data, length, 0);
    if (got == 0) errno = 0;  // an end of stream, not a failure of the call
    if (got <= 0) return false;
    data += got;
    length -= static_cast<size_t>(got);
  }
  return true;
}

// Disabling Nagle lets the short answers of the exchange and echo modes leave at once. The mode
// comes from bytes: 0 reads a 16-byte request and writes it back, kEchoes echoes until the peer
// ends or a write fails, and any other value streams that many bytes.
void Serve(int client, std::uint64_t bytes) {
  int on = 1;
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  char request[4096];
  if (bytes == 0) {
    if (ReadExact(client, request, 16)) WriteAll(client, request, 16);
  } else if (bytes == DestinationServer::kEchoes) {
    for (ssize_t got; (got = recv(client, request, sizeof request, 0)) > 0;)
      if (!WriteAll(client, request, static_cast<size_t>(got))) break;
  } else {
    // One read-only 1 MiB buffer of 'b' is shared by every serving thread; 2.5 MiB goes out as 1
    // MiB, 1 MiB and 0.5 MiB.
    static const std::vector<char> chunk(1 << 20, 'b');
    for (std::uint64_t left = bytes; left > 0;) {
      size_t now = static_cast<size_t>(std::min<std::uint64_t>(left, chunk.size()));
      if (!WriteAll(client, chunk.data(), now)) break;
      left -= now;
    }
  }
  close(client);
}

// RFC 1928 with no authentication on a connected socket: the greeting, then a request for
// the IPv4 address (zeros for UDP ASSOCIATE); the reply's bound address goes to reply.
bool Socks5Request(int fd, char command, const sockaddr_in& target, char (&reply)[10]) {
  // Version 5, the command, a reserved 0 and address type 1 (IPv4), then target's address and port
  // copied in network byte order, ten bytes in all.
  char request[10] = {5, command, 0, 1};
  std::memcpy(request + 4, &target.sin_addr, 4);
  std::memcpy(request + 8, &target.sin_port, 2);
  // The greeting offers one method, no authentication, and the 2-byte answer must select it
  // (second byte 0). The 10-byte reply must carry success (0) and an IPv4 bound address (type 1),
  // whose port sits in bytes 8 and 9.
  return WriteAll(fd, "\x05\x01\x00", 3) && ReadExact(fd, reply, 2) && reply[1] == 0 &&
         WriteAll(fd, request, sizeof request) && ReadExact(fd, reply, sizeof reply) && reply[1] == 0 && reply[3] == 1;
}

bool Socks5Connect(int fd, const sockaddr_in& target) {
  char reply[10];
  return Socks5Request(fd, 1, target, reply);
}

// Binds the client socket to 127.0.0.1 on a port no earlier client of this run had; 0 when none
// is left. A port the kernel picked could come round again while conntrack still remembers the
// earlier connection of that port to the same redirect target; the redirect then gives the new
// connection another source port, and the proxy finds no record for the port it is shown.
std::uint16_t BindUnusedPort(int fd) {
  // Below the ephemeral range, where the servers' own connections take theirs.
  constexpr unsigned kFirst = 10000, kLast = 32767;
  // Shared by every thread of the run, so two clients never try the same port. A port is used up
  // even when its bind fails, so each is tried at most once, which gives at most 22768 binds per
  // run.
  static std::atomic<unsigned> next{kFirst};
  for (unsigned port = next++; port <= kLast; port = next++) {
    sockaddr_in local = Address("127.0.0.1", static_cast<std::uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0) return static_cast<std::uint16_t>(port);
    // Only a taken port moves on to the next one; any other bind error gives up.
    if (errno != EADDRINUSE) return 0;
  }
  return 0;
}

// Returns a connected descriptor or -1, and every failure path closes the socket first.
int Connect(const ClientOptions& options) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // Set before connect, so the SYN already carries the mark.
  if (options.mark) setsockopt(fd, SOL_SOCKET, SO_MARK, &options.mark, sizeof options.mark);
  // A relay that stalls fails the figure instead of holding the benchmark.
  timeval limit{10, 0};
  // The timeout makes a blocked recv fail, and ReadExact and Download report that as a failure.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (options.beforeConnect) {
    // The bind has to come before connect, so the port is known and handed to beforeConnect before
    // anything is sent.
    std::uint16_t port = BindUnusedPort(fd);
    if (port == 0) {
      close(fd);
      return -1;
    }
    options.beforeConnect(port);
  }
  sockaddr_in target = Address(options.address, options.port);
  // With a SOCKS port, the TCP connection goes to the local SOCKS server, which is then asked to
  // reach target.
  sockaddr_in remote = options.socks ? Address("127.0.0.1", options.socks) : target;
  if (connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 ||
      (options.socks && !Socks5Connect(fd, target))) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool EnterNetworkNamespace() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  // ip runs inside a temporary folder, and both commands must exit with 0.
  testsupport::TempFolder folder("parvo-bench");
  return testsupport::Run({"ip", "link", "set", "lo", "up"}, folder.Path()).exitCode == 0 &&
         testsupport::Run({"ip", "addr", "add", "198.18.0.1/32", "dev", "lo"}, folder.Path()).exitCode == 0;
}

bool WaitForListening(std::uint16_t port) {
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  return testsupport::WaitUntil([&] {
    std::string table = testsupport::ReadFile("/proc/net/tcp");
    for (size_t line = table.find(local); line != std::string::npos; line = table.find(local, line + 1))
      if (table.compare(line + std::strlen(local) + 14, 3, " 0A") == 0) return true;
    return false;
  });
}

// Binding port 0 lets the kernel choose the port, and getsockname reads it back. On any failure
// fd_ becomes -1, so ok() is false and no accept thread starts.
DestinationServer::DestinationServer(const char* address, std::uint64_t bytes) : bytes_(bytes) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in bound = Address(address, 0);
  socklen_t length = sizeof bound;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 || listen(fd_, 1024) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    close(fd_);
    fd_ = -1;
    return;
  }
  port_ = ntohs(bound.sin_port);
  // The thread starts last, once fd_ and port_ hold their final values.
  thread_ = std::thread([this] { Accept(); });
}

DestinationServer::~DestinationServer() {
  // Accept checks the flag after each poll of at most 100 ms, or after an inline Serve. The
  // listener is closed only after the join, so the accept thread never uses a closed descriptor.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
}

void DestinationServer::Accept() {
  while (!stopping_.load()) {
    pollfd entry{fd_, POLLIN, 0};
    // The poll timeout is what lets the loop see stopping_, and a timeout or error just goes round
    // again.
    if (poll(&entry, 1, 100) <= 0) continue;
    int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Small exchanges come one after another: a thread each would only measure thread starts.
    if (bytes_ == 0)
      Serve(client, 0);
    else
      std::thread(Serve, client, bytes_).detach();
  }
}

long long Download(const ClientOptions& options) {
  int fd = Connect(options);
  if (fd < 0) return -1;
  std::vector<char> buffer(1 << 18);
  long long total = 0;
  for (;;) {
    ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
    // A recv error, including the receive timeout that Connect sets, turns the whole count into
    // -1; an end of stream ends the loop with the bytes read so far.
    if (got < 0) total = -1;
    if (got <= 0) break;
    total += got;
  }
  close(fd);
  return total;
}

bool SmallExchange(const ClientOptions& options) {
  int fd = Connect(options);
  if (fd < 0) {
    std::fprintf(stderr, "the connection failed: %s\n", std::strerror(errno));
    return false;
  }
  // Fifteen characters and the terminating zero fill exactly 16 bytes.
  char data[16] = "0123456789abcde";
  char answer[16];
  const char* failed = nullptr;
  if (!WriteAll(fd, data, sizeof data))
    failed = "the request was not sent";
  else if (!ReadExact(fd, answer, sizeof answer))
    failed = "the answer did not come";
  else if (std::memcmp(data, answer, sizeof data) != 0)
    failed = "the answer differs";
  // An errno of 0, which ReadExact leaves at an end of stream, prints as end of stream.
  if (failed) std::fprintf(stderr, "%s: %s\n", failed, errno ? std::strerror(errno) : "end of stream");
  close(fd);
  return !failed;
}

std::vector<double> RequestReplies(const ClientOptions& options, int count, double perSecond) {
  using Clock = std::chrono::steady_clock;
  int fd = Connect(options);
  if (fd < 0) return {};
  std::vector<double> trips;
  trips.reserve(static_cast<size_t>(count));
  char request[64], reply[64];
  std::memset(request, 'r', sizeof request);
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    // Send times are counted from the start, not from the last reply. At 1000 a second, request i
    // waits until i ms after start, and after a late reply the next request goes at once.
    if (perSecond > 0) std::this_thread::sleep_until(start + std::chrono::duration<double>(i / perSecond));
    // Each trip runs from just before the write to just after the whole reply has been read.
    auto sent = Clock::now();
    if (!WriteAll(fd, request, sizeof request) || !ReadExact(fd, reply, sizeof reply)) {
      std::fprintf(stderr, "request %d of %d went unanswered\n", i + 1, count);
      // One failure discards every trip measured so far, so callers see only complete runs.
      trips.clear();
      break;
    }
    trips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
  }
  close(fd);
  return trips;
}

bool Socks5UdpClient::Associate(const char* server, std::uint16_t port) {
  // The control connection stays open in control_ until destruction, because the association lasts
  // only as long as it does.
  control_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Address(server, port);
  if (connect(control_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
  char reply[10];
  sockaddr_in any{};
  // Command 3 is UDP ASSOCIATE, sent with a zeroed address and port.
  if (!Socks5Request(control_, 3, any, reply)) return false;
  // The relay is taken at the server's own address, and only its port comes from the reply, from
  // bytes 8 and 9 in network byte order.
  relay_ = server;
  std::memcpy(&relayPort_, reply + 8, 2);
  relayPort_ = ntohs(relayPort_);
  udp_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  return udp_ >= 0;
}

Socks5UdpClient::~Socks5UdpClient() {
  if (control_ >= 0) close(control_);
  if (udp_ >= 0) close(udp_);
}

bool Socks5UdpClient::Send(const char* destination, std::uint16_t port, const char* data, size_t length) {
  // The 10-byte header holds two reserved zeros, fragment 0 and address type 1, then the
  // destination address and port in network byte order; the payload follows it.
  char datagram[2048] = {0, 0, 0, 1};
  sockaddr_in target = Address(destination, port);
  std::memcpy(datagram + 4, &target.sin_addr, 4);
  std::memcpy(datagram + 8, &target.sin_port, 2);
  std::memcpy(datagram + 10, data, length);
  sockaddr_in relay = Address(relay_.c_str(), relayPort_);
  // Only a datagram sent whole counts as success.
  return sendto(udp_, datagram, 10 + length, 0, reinterpret_cast<sockaddr*>(&relay), sizeof relay) ==
         static_cast<ssize_t>(10 + length);
}

long Socks5UdpClient::Receive(int milliseconds) {
  pollfd entry{udp_, POLLIN, 0};
  if (poll(&entry, 1, milliseconds) <= 0) return -1;
  char datagram[2048];
  ssize_t got = recv(udp_, datagram, sizeof datagram, 0);
  // A datagram shorter than its 10-byte header counts as none; otherwise the header is left out of
  // the length returned.
  return got >= 10 ? got - 10 : -1;
}

}  // namespace bench
