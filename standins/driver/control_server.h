// The stand-in's control socket for tests: JSON lines over a Unix stream socket. Each line is
// one request; its reply is one line, and a connection's requests are answered in order. A peer
// that ends its side after its lines still gets the reply of every complete line it sent.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "event_loop.h"
#include "win32/posix_ops.h"

namespace kestrixd {

class ControlServer {
 public:
  // Call respond once, now or later; it does nothing when the asker has gone.
  using Respond = std::function<void(const nlohmann::json& reply)>;
  using Handler = std::function<void(const nlohmann::json& request, Respond respond)>;
  // The longest request line taken. An "inject" carries a whole batch for the client's inbound
  // buffer, two hex digits a byte; a line past this ends its connection.
  static constexpr std::size_t kMaxLine = std::size_t{64} << 20;

  ControlServer(EventLoop& loop, std::string socketPath, Handler handler);
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  bool Listen();

 private:
  struct Connection;
  void Accept();
  void OnReadable(const std::shared_ptr<Connection>& connection);
  void AnswerNext(const std::shared_ptr<Connection>& connection);
  void WalkLines(const std::shared_ptr<Connection>& connection);
  void Close(const std::shared_ptr<Connection>& connection);

  EventLoop& loop_;
  const std::string socketPath_;
  Handler handler_;
  win32::posix::PrivateListener listener_;
  // The connections whose input has ended, kept until their last reply has gone.
  std::set<std::shared_ptr<Connection>> finishing_;
};

}  // namespace kestrixd
