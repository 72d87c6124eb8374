// One HTTP connection, plain or TLS: reads requests, records each, hands /acc handshakes to an
// AccSession and answers the others with what Backend says, holding back a delayed reply and dripping a
// dripped one.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "backend.h"
#include "stream_close.h"

namespace backend {

template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  // `buffer` holds what was read while the connection's kind was found out.
  HttpSession(Stream stream, boost::beast::flat_buffer buffer, Backend& backend);
  void Start() { Read(); }

 private:
  void Read();
  void OnRead(const boost::system::error_code& error);
  void Upgrade();
  void Write(HttpReply reply);
  void OnWrite(const boost::system::error_code& error, bool keepAlive);
  // The reply written by hand, for a drip or a declared length that is no body's: the header at
  // once, the rest in pieces; then the connection is held or goes on as after any reply.
  void WriteByHand(std::chrono::milliseconds interval, std::size_t pieceBytes, bool hold, bool keepAlive);
  void WriteNextPiece();
  // Reads and drops whatever comes until the peer goes.
  void Hold();

  Stream stream_;
  boost::beast::flat_buffer buffer_;
  Backend& backend_;
  boost::asio::steady_timer delay_;
  boost::beast::http::request<boost::beast::http::string_body> request_;
  boost::beast::http::response<boost::beast::http::string_body> response_;
  struct ByHand {
    std::string wire;
    std::size_t written = 0;
    std::chrono::milliseconds interval{0};
    std::size_t pieceBytes = 0;
    bool hold = false;
    bool keepAlive = false;
  } byHand_;
  std::array<char, 512> drain_{};
};

extern template class HttpSession<PlainStream>;
extern template class HttpSession<TlsStream>;

}  // namespace backend
