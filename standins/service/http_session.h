// One HTTP connection, plain or TLS: reads requests, records each, hands /acc handshakes to an
// AccSession and answers the others with what Backend says, holding back a delayed reply.
#pragma once

#include <memory>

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

  Stream stream_;
  boost::beast::flat_buffer buffer_;
  Backend& backend_;
  boost::asio::steady_timer delay_;
  boost::beast::http::request<boost::beast::http::string_body> request_;
  boost::beast::http::response<boost::beast::http::string_body> response_;
};

extern template class HttpSession<PlainStream>;
extern template class HttpSession<TlsStream>;

}  // namespace backend
