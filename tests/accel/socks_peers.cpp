/*
 * Implements the test peers: a SOCKS server run as a child process (dante or microsocks) on a port
 * picked once, and four in-process servers (HTTP file server, byte sink, UDP echo, scripted SOCKS5
 * peer). Each in-process server binds a loopback socket on a kernel-chosen port in its
 * constructor, records the port and serves it on a thread of its own. Its destructor goes through
 * StopThread. Every wait polls with a short timeout so the stopping flag is seen, and the scripted
 * peer keeps its request log under a mutex so the test thread can read it while the serving thread
 * writes.
 */
#include "socks_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "native_io.h"

namespace peers {

namespace {

using nativeio::Address;
using nativeio::WriteAll;

// Longest wait before a serving loop looks at the stopping flag again, and so roughly how long a
// destructor may block in join.
constexpr int kPollMilliseconds = 100;

// Reads back the port the kernel gave a socket bound to port 0; if getsockname fails, the zeroed
// address yields 0.
std::uint16_t BoundPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// A socket of the type bound to host and a port of its own; -1 on failure.
int Bound(int type, const char* host) {
  // SOCK_CLOEXEC keeps the descriptor from passing across exec into child processes such as the
  // SOCKS servers.
  int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  // Port 0 lets the kernel pick a free port; callers learn it through BoundPort.
  sockaddr_in address = Address(host, 0);
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      (type != SOCK_STREAM || listen(fd, 128) == 0))
    return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// Waits for the descriptor to become readable; false when stopping was asked first.
bool WaitReadable(int fd, const std::atomic<bool>& stopping) {
  // Any poll result other than readiness goes round again, so only readiness or the stopping flag
  // ends the wait.
  while (!stopping.load()) {
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, kPollMilliseconds) > 0) return true;
  }
  return false;
}

// Reads exactly length bytes even when they arrive in pieces, as with a client that writes its
// greeting one byte at a time; false on stop, end of stream or error.
bool ReadExact(int fd, void* data, size_t length, const std::atomic<bool>& stopping) {
  auto* bytes = static_cast<char*>(data);
  while (length > 0) {
    if (!WaitReadable(fd, stopping)) return false;
    ssize_t got = recv(fd, bytes, length, 0);
    if (got <= 0) return false;
    bytes += got;
    length -= static_cast<size_t>(got);
  }
  return true;
}

// The flag is set before the join so the thread's poll loop returns within one poll period, and
// the join comes before close so the thread never uses a closed descriptor.
void StopThread(int& fd, std::atomic<bool>& stopping, std::thread& thread) {
  stopping = true;
  if (thread.joinable()) thread.join();
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

// A fresh socket is made for each try, and closed whether or not connect succeeds.
bool WaitForListener(std::uint16_t port) {
  return testsupport::WaitUntil([&] {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Address("127.0.0.1", port);
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
  });
}

// The port is picked only here; Restart reuses it.
bool SocksServer::Start() {
  port_ = testsupport::FreeTcpPort();
  return port_ != 0 && Launch();
}

// Keeping port_ means clients still aimed at the old process reach the new one.
bool SocksServer::Restart() {
  Stop();
  return Launch();
}

void SocksServer::Stop() {
  if (process_) process_->Stop(SIGTERM);
}

std::string SocksServer::Log() const { return process_ ? process_->Output() + process_->Errors() : ""; }

bool SocksServer::Launch() {
  std::string port = std::to_string(port_);
  std::vector<std::string> argv;
  if (kind_ == Kind::MicroSocks) {
    argv = {"microsocks", "-i", "127.0.0.1", "-p", port};
  } else {
    std::string config = folder_ / "danted.conf";
    std::string text =
        "logoutput: stderr\n"
        "internal: 127.0.0.1 port = " + port + "\n"
        "external: 127.0.0.1\n"
        "clientmethod: none\n"
        "socksmethod: none\n";
    // As root, dante wants to know whom to run as; otherwise it runs as the caller.
    if (geteuid() == 0) text += "user.privileged: root\nuser.unprivileged: nobody\n";
    // Only loopback clients are admitted, and CONNECT plus the UDP commands are allowed to any
    // destination.
    text +=
        "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
        "socks pass { from: 0.0.0.0/0 to: 0.0.0.0/0 command: connect udpassociate udpreply }\n";
    testsupport::WriteFile(config, text);
    argv = {"danted", "-f", config, "-N", "1"};
  }
  process_ = std::make_unique<testsupport::ChildProcess>(argv, folder_.Path());
  // Success needs both a started child and a listener that accepts a TCP connection.
  return process_->Started() && WaitForListener(port_);
}

// If binding fails, fd_ stays -1, ok() is false and no thread starts; the destructor then has
// nothing to join or close.
HttpFileServer::HttpFileServer(std::string body, const char* address, bool banner, int pauseMs)
    : body_(std::move(body)), banner_(banner), pauseMs_(pauseMs) {
  fd_ = Bound(SOCK_STREAM, address);
  if (fd_ < 0) return;
  port_ = BoundPort(fd_);
  thread_ = std::thread([this] { Serve(); });
}

HttpFileServer::~HttpFileServer() { StopThread(fd_, stopping_, thread_); }

// The header is built once; Content-Length is the body size and Connection: close matches the
// close after each answer.
void HttpFileServer::Serve() {
  std::string header = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                       std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n";
  while (WaitReadable(fd_, stopping_)) {
    int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    if (banner_) {
      WriteAll(client, body_.data(), body_.size());
      close(client);
      continue;
    }
    std::string request;
    char chunk[4096];
    // The request is read only up to the blank line ending its headers; a client that closes
    // before that line gets no answer.
    while (request.find("\r\n\r\n") == std::string::npos && WaitReadable(client, stopping_)) {
      ssize_t got = recv(client, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      request.append(chunk, static_cast<size_t>(got));
    }
    if (request.find("\r\n\r\n") != std::string::npos && WriteAll(client, header.data(), header.size()))
      SendBody(client);
    close(client);
  }
}

bool HttpFileServer::SendBody(int client) {
  // Example: a 200 KiB body with pauseMs 50 goes out as 64, 64, 64 and 8 KiB, with 50 ms after
  // each write, about 200 ms in all.
  if (pauseMs_ <= 0) return WriteAll(client, body_.data(), body_.size());
  constexpr std::size_t kChunk = 64 * 1024;
  for (std::size_t at = 0; at < body_.size(); at += kChunk) {
    if (stopping_ || !WriteAll(client, body_.data() + at, std::min(kChunk, body_.size() - at))) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs_));
  }
  return true;
}

ByteSink::ByteSink() {
  fd_ = Bound(SOCK_STREAM, "127.0.0.1");
  if (fd_ < 0) return;
  port_ = BoundPort(fd_);
  thread_ = std::thread([this] { Serve(); });
}

ByteSink::~ByteSink() { StopThread(fd_, stopping_, thread_); }

void ByteSink::Serve() {
  char chunk[65536];
  while (WaitReadable(fd_, stopping_)) {
    int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ssize_t got = 0;
    // received_ is atomic because the test thread reads it through Received() while this loop adds
    // to it; the count covers all connections.
    while (WaitReadable(client, stopping_) && (got = recv(client, chunk, sizeof chunk, 0)) > 0)
      received_ += static_cast<std::size_t>(got);
    close(client);
  }
}

UdpEcho::UdpEcho(const char* address) {
  fd_ = Bound(SOCK_DGRAM, address);
  if (fd_ < 0) return;
  port_ = BoundPort(fd_);
  thread_ = std::thread([this] { Serve(); });
}

UdpEcho::~UdpEcho() { StopThread(fd_, stopping_, thread_); }

void UdpEcho::Serve() {
  std::vector<char> datagram(65536);
  while (WaitReadable(fd_, stopping_)) {
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    ssize_t got = recvfrom(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    // A zero-length datagram is echoed too, since got of 0 passes the check.
    if (got >= 0) sendto(fd_, datagram.data(), static_cast<size_t>(got), 0, reinterpret_cast<sockaddr*>(&from), length);
  }
}

ScriptedSocksPeer::ScriptedSocksPeer(Script script) : script_(script) {
  fd_ = Bound(SOCK_STREAM, "127.0.0.1");
  if (fd_ < 0) return;
  port_ = BoundPort(fd_);
  thread_ = std::thread([this] { Serve(); });
}

ScriptedSocksPeer::~ScriptedSocksPeer() { StopThread(fd_, stopping_, thread_); }

std::vector<std::string> ScriptedSocksPeer::Requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Connections are handled one at a time, so a held or stalled one delays every later one.
void ScriptedSocksPeer::Serve() {
  while (WaitReadable(fd_, stopping_)) {
    int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    Handle(client);
    close(client);
  }
}

// The 3 ms pause between single bytes makes it likely that the client's reads see the reply in
// pieces.
void ScriptedSocksPeer::SendReply(int fd, const std::string& reply) {
  if (!script_.splitReplies) {
    WriteAll(fd, reply.data(), reply.size());
    return;
  }
  for (char byte : reply) {
    WriteAll(fd, &byte, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
}

std::string ScriptedSocksPeer::ReadToEnd(int fd) {
  std::string data;
  char chunk[4096];
  ssize_t got = 0;
  while (WaitReadable(fd, stopping_) && (got = recv(fd, chunk, sizeof chunk, 0)) > 0)
    data.append(chunk, static_cast<size_t>(got));
  // Only a loop that ended by end of stream or error counts, not one cut short by stopping.
  if (!stopping_) ++endsSeen_;
  return data;
}

void ScriptedSocksPeer::Handle(int fd) {
  // The index is taken before the greeting is read, so a connection that fails its greeting still
  // uses up a number; holdConnection is compared against it.
  int connection = connections_++;
  unsigned char greeting[2];
  char methods[255];
  // greeting[1] is the method count, at most 255, which fits methods.
  if (!ReadExact(fd, greeting, 2, stopping_) || !ReadExact(fd, methods, greeting[1], stopping_)) return;
  ++greetings_;
  if (connection == script_.holdConnection)
    while (!released_ && !stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (script_.closeAfterGreeting) {
    shutdown(fd, SHUT_WR);
    ReadToEnd(fd);
    return;
  }
  if (script_.stall) {
    ReadToEnd(fd);
    return;
  }
  // The braces pick the initializer-list constructor: two bytes, version 5 then the method, not
  // five copies of the method.
  SendReply(fd, std::string{5, static_cast<char>(script_.method)});
  if (script_.method == 0xff) {
    // What a client sends after "no acceptable methods", as the request.
    std::string after = ReadToEnd(fd);
    std::lock_guard lock(mutex_);
    requests_.push_back(testsupport::ToHex(after));
    return;
  }
  unsigned char head[4];
  if (!ReadExact(fd, head, 4, stopping_)) return;
  unsigned char lengthByte = 0;
  if (head[3] == 3 && !ReadExact(fd, &lengthByte, 1, stopping_)) return;
  // Bytes left after the header: ATYP 1 gives 4 + 2 = 6, ATYP 4 gives 16 + 2 = 18, ATYP 3 with a
  // length byte of 11 gives 13; any other ATYP uses lengthByte, still 0, so 2.
  size_t rest = (head[3] == 1 ? 4 : head[3] == 4 ? 16 : lengthByte) + 2;
  // The recorded request keeps the header and the domain length byte, so its hex matches the bytes
  // on the wire.
  std::string request(reinterpret_cast<char*>(head), 4);
  if (head[3] == 3) request += static_cast<char>(lengthByte);
  std::string tail(rest, '\0');
  if (!ReadExact(fd, tail.data(), rest, stopping_)) return;
  request += tail;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(testsupport::ToHex(request));
  }
  if (script_.garbledReply) {
    SendReply(fd, std::string("\x00\x5a\x04\xd2\x7f\x00\x00\x01", 8));  // a SOCKS4 grant
    ReadToEnd(fd);
    return;
  }
  if (head[1] == 3) {
    // Only connection 0's association may end early; later ones run until their control connection
    // ends.
    Associate(fd, connection == 0 ? script_.dropAfterDatagrams : 0);
    return;
  }
  std::string reply = {5, static_cast<char>(script_.rep), 0, static_cast<char>(script_.atyp)};
  if (script_.atyp == 1) reply += std::string("\x7f\x00\x00\x01\x04\xd2", 6);
  if (script_.atyp == 4) reply += std::string(15, '\0') + std::string("\x01\x04\xd2", 3);
  if (script_.atyp == 3) reply += std::string("\x05relay\x04\xd2", 8);
  // A refusal sends only the reply; returning closes the connection in Serve.
  if (script_.rep != 0) {
    SendReply(fd, reply);
    return;
  }
  // One write puts the reply and "HELLO" in the same segment, so the client must keep bytes that
  // follow the reply.
  if (script_.coalesceFirstData) {
    reply += "HELLO";
    WriteAll(fd, reply.data(), reply.size());
  } else {
    SendReply(fd, reply);
    WriteAll(fd, "HELLO", 5);
  }
  char chunk[65536];
  // Echoes until end of stream, error or stop, then sends "BYE"; a failed echo write returns
  // without "BYE".
  while (WaitReadable(fd, stopping_)) {
    ssize_t got = recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) break;
    if (!WriteAll(fd, chunk, static_cast<size_t>(got))) return;
  }
  WriteAll(fd, "BYE", 3);
}

// Serves the relay until the control connection ends, which ends the association (RFC 1928).
void ScriptedSocksPeer::Associate(int control, int dropAfterDatagrams) {
  int udp = Bound(SOCK_DGRAM, "127.0.0.1");
  if (udp < 0) return;
  // Back to network byte order, so its two raw bytes can go straight into the reply.
  std::uint16_t relayPort = htons(BoundPort(udp));
  std::string reply = {5, static_cast<char>(script_.rep), 0, static_cast<char>(script_.atyp)};
  std::string port(reinterpret_cast<char*>(&relayPort), 2);
  // BND.ADDR names no reachable address: the client must use the server's own with BND.PORT.
  if (script_.atyp == 1) reply += std::string(4, '\0') + port;
  if (script_.atyp == 4) reply += std::string(16, '\0') + port;
  if (script_.atyp == 3) reply += "\x05relay" + port;
  SendReply(control, reply);
  bool firstDatagram = true;
  int echoed = 0;
  std::vector<char> datagram(65536);
  // With a nonzero REP the loop never runs: the reply goes out and the relay socket closes at
  // once.
  while (!stopping_.load() && script_.rep == 0 && (dropAfterDatagrams == 0 || echoed < dropAfterDatagrams)) {
    pollfd entries[2] = {{control, POLLIN, 0}, {udp, POLLIN, 0}};
    if (poll(entries, 2, kPollMilliseconds) <= 0) continue;
    if (entries[0].revents) {
      char chunk[256];
      // End of stream or an error on the control connection ends the association; data on it is
      // read and dropped.
      if (recv(control, chunk, sizeof chunk, 0) <= 0) break;
    }
    if (!entries[1].revents) continue;
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t got = recvfrom(udp, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (got < 0) continue;
    // The empty datagram goes before the echo of the first datagram only.
    if (script_.emptyDatagramFirst && firstDatagram)
      sendto(udp, "", 0, 0, reinterpret_cast<sockaddr*>(&from), length);
    firstDatagram = false;
    sendto(udp, datagram.data(), static_cast<size_t>(got), 0, reinterpret_cast<sockaddr*>(&from), length);
    ++echoed;
  }
  close(udp);
}

}  // namespace peers
