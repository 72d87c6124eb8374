// A listener on 127.0.0.1 that hands each accepted connection to a new Session(socket, context),
// shared-owned by its own handlers. The companion serves this machine's user who runs it only:
// a connection from another user's socket is closed without a word.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "companion_context.h"
#include "companion_log.h"
#include "peer_user.h"

namespace vozoviri {

bool ListenOnLoopback(boost::asio::ip::tcp::acceptor& acceptor, std::uint16_t port, std::string& error);

template <class Session>
class LoopbackListener {
 public:
  explicit LoopbackListener(CompanionContext& context) : context_(context), acceptor_(context.io) {}
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // Port 0 takes any free port; Port() then tells which.
  bool Listen(std::uint16_t port, std::string& error) {
    if (!ListenOnLoopback(acceptor_, port, error)) return false;
    Accept();
    return true;
  }

  std::uint16_t Port() const {
    boost::system::error_code ignored;
    return acceptor_.local_endpoint(ignored).port();
  }

 private:
  void Accept() {
    acceptor_.async_accept([this](const boost::system::error_code& error, boost::asio::ip::tcp::socket socket) {
      if (error == boost::asio::error::operation_aborted) return;
      if (error) LogLine("accept failed: " + error.message());
      else if (PeerIsOwnUser(socket.native_handle())) std::make_shared<Session>(std::move(socket), context_)->Start();
      Accept();
    });
  }

  CompanionContext& context_;
  boost::asio::ip::tcp::acceptor acceptor_;
};

}  // namespace vozoviri
