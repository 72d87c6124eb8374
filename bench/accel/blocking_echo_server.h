// The baseline for the echo benchmarks: a plain echo server on the system's blocking sockets,
// one thread per connection, which closes the connection at its peer's end of stream. Ports in
// host byte order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>

class BlockingEchoServer {
 public:
  BlockingEchoServer() = default;
  ~BlockingEchoServer();
  BlockingEchoServer(const BlockingEchoServer&) = delete;
  BlockingEchoServer& operator=(const BlockingEchoServer&) = delete;

  // Listens on 127.0.0.1; false when it cannot.
  bool Start();
  void Stop();
  std::uint16_t Port() const { return port_; }

 private:
  void AcceptLoop();
  void Echo(int fd);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool stopping_ = false;
  std::set<int> connections_;  // open, each with its echo thread
};
