// The baseline for the echo benchmarks: a plain echo server on the system's blocking sockets,
// one thread per connection. Ports in host byte order.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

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

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> echoers_;
};
