// The peers that the proxies' tests and the benchmark set the proxies against: Debian's SOCKS5
// servers run beside the test, a small HTTP file server, a UDP echo, and a scripted SOCKS5 peer
// for what real servers never do (replies cut into single bytes, refusals on demand). All on
// loopback (or an address of a namespace's lo); ports in host byte order. This header includes
// neither socket API.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace peers {

// dante-server (CONNECT and UDP ASSOCIATE) or microsocks (CONNECT only), as a child process.
class SocksServer {
 public:
  enum class Kind { Dante, MicroSocks };
  explicit SocksServer(Kind kind) : kind_(kind) {}
  // On a free port; waits until it accepts connections.
  bool Start();
  // Ended and started again on the same port, as a restarted companion would be.
  bool Restart();
  void Stop();
  std::uint16_t Port() const { return port_; }
  std::string Log() const;

 private:
  bool Launch();

  Kind kind_;
  std::uint16_t port_ = 0;
  testsupport::TempFolder folder_{"parvo-socks"};
  std::unique_ptr<testsupport::ChildProcess> process_;
};

// Waits until a TCP connection to the port of 127.0.0.1 succeeds.
bool WaitForListener(std::uint16_t port);

// Serves the same body to every request, one connection after another, and closes each after
// the answer. A banner server sends the bare body at once instead, without waiting for anything.
// With a pause, the body goes out 64 KiB at a time with that many milliseconds between, so a
// transfer stays under way through what a test does meanwhile (no buffer on the way holds it).
class HttpFileServer {
 public:
  explicit HttpFileServer(std::string body, const char* address = "127.0.0.1", bool banner = false,
                          int pauseMs = 0);
  ~HttpFileServer();
  bool ok() const { return fd_ >= 0; }
  std::uint16_t Port() const { return port_; }

 private:
  void Serve();
  bool SendBody(int client);
  std::string body_;
  bool banner_;
  int pauseMs_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Takes one connection after another and reads what comes, counting the bytes.
class ByteSink {
 public:
  ByteSink();
  ~ByteSink();
  bool ok() const { return fd_ >= 0; }
  std::uint16_t Port() const { return port_; }
  std::size_t Received() const { return received_.load(); }

 private:
  void Serve();
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> received_{0};
  std::thread thread_;
};

// Sends every datagram back to its sender.
class UdpEcho {
 public:
  explicit UdpEcho(const char* address = "127.0.0.1");
  ~UdpEcho();
  bool ok() const { return fd_ >= 0; }
  std::uint16_t Port() const { return port_; }

 private:
  void Serve();
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A SOCKS5 server that follows a script, one connection after another. It answers the greeting
// with the script's method. CONNECT: a REP of the script; on success it sends "HELLO", echoes
// what comes until the end of stream, sends "BYE" and closes. UDP ASSOCIATE: a relay socket of
// its own on 127.0.0.1 that answers each datagram with its header and payload, as if the
// destination had echoed it.
class ScriptedSocksPeer {
 public:
  struct Script {
    bool splitReplies = false;       // each reply goes out one byte per write, with a pause
    bool coalesceFirstData = false;  // the CONNECT reply and "HELLO" in one write
    std::uint8_t rep = 0;            // REP of the command reply
    std::uint8_t atyp = 1;           // ATYP of the command reply: 1, 3 or 4
    bool closeAfterGreeting = false; // half-closes after the greeting, then reads to the end
    bool emptyDatagramFirst = false; // the relay first sends an empty datagram to the client
    std::uint8_t method = 0;         // picked in the greeting's answer; after ff it reads to the end
    bool stall = false;              // answers nothing, and reads to the end of stream
    bool garbledReply = false;       // the command is answered by bytes that are no SOCKS5 reply
    int holdConnection = -1;         // the connection (0 the first) whose greeting waits for Release()
    int dropAfterDatagrams = 0;      // the first association ends after echoing this many (0: never)
  };
  explicit ScriptedSocksPeer(Script script);
  ~ScriptedSocksPeer();
  bool ok() const { return fd_ >= 0; }
  std::uint16_t Port() const { return port_; }
  // The request bytes after the greeting of each connection, as hex.
  std::vector<std::string> Requests();
  // Connections whose end of stream the peer has read (after closeAfterGreeting, stall or
  // method ff).
  int EndsSeen() const { return endsSeen_.load(); }
  // Greetings read, held ones included.
  int Greetings() const { return greetings_.load(); }
  // The held greeting is answered.
  void Release() { released_ = true; }

 private:
  void Serve();
  void Handle(int fd);
  // Reads to the end of stream; what came.
  std::string ReadToEnd(int fd);
  void SendReply(int fd, const std::string& reply);
  // Ends the association after echoing that many datagrams (0: when the control connection ends).
  void Associate(int control, int dropAfterDatagrams);

  Script script_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> endsSeen_{0};
  std::atomic<int> greetings_{0};
  std::atomic<bool> released_{false};
  int connections_ = 0;  // the serving thread's
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace peers
