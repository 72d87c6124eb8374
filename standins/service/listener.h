// The stand-in's one port on 127.0.0.1: each connection is told apart by its first bytes, a TLS
// handshake (when a certificate is loaded) or plain HTTP, so http:// and https:// (and ws://)
// share the port.
#pragma once

#include <cstdint>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "backend.h"

namespace backend {

class Listener {
 public:
  // `tls` is null when the stand-in serves plain HTTP only.
  Listener(boost::asio::io_context& context, Backend& backend, boost::asio::ssl::context* tls);

  // Binds 127.0.0.1:port (0: any free port) and starts accepting.
  bool Listen(std::uint16_t port, std::string& error);
  std::uint16_t Port() const;

 private:
  void Accept();
  void Detect(boost::asio::ip::tcp::socket socket);

  boost::asio::io_context& context_;
  Backend& backend_;
  boost::asio::ssl::context* tls_;
  boost::asio::ip::tcp::acceptor acceptor_;
};

}  // namespace backend
