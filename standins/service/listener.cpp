/*
 * Listen binds the loopback address and starts the accept loop. Each accepted socket goes to
 * Detect, which reads its first bytes with async_detect_ssl. Detect then starts an HttpSession on
 * the plain stream, or on the TLS one after a handshake. The bytes read while detecting travel
 * with the session's buffer, so none are lost. Handlers capture this, so the Listener has to
 * outlive the operations it starts.
 */
#include "listener.h"

#include <boost/beast/core/detect_ssl.hpp>

#include "http_session.h"

namespace backend {

namespace beast = boost::beast;
using boost::asio::ip::tcp;

Listener::Listener(boost::asio::io_context& context, Backend& backend, boost::asio::ssl::context* tls)
    : context_(context), backend_(backend), tls_(tls), acceptor_(context) {}

bool Listener::Listen(std::uint16_t port, std::string& error) {
  boost::system::error_code code;
  const tcp::endpoint endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor_.open(endpoint.protocol(), code);
  // reuse_address lets a new run bind a port still held by closing connections. Each step runs
  // only if the one before succeeded.
  if (!code) acceptor_.set_option(tcp::acceptor::reuse_address(true), code);
  if (!code) acceptor_.bind(endpoint, code);
  if (!code) acceptor_.listen(boost::asio::socket_base::max_listen_connections, code);
  if (code) {
    error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + code.message();
    return false;
  }
  Accept();
  return true;
}

std::uint16_t Listener::Port() const {
  boost::system::error_code ignored;
  // The error is ignored, giving port 0 when the acceptor is not open.
  return acceptor_.local_endpoint(ignored).port();
}

void Listener::Accept() {
  acceptor_.async_accept(context_, [this](const boost::system::error_code& error, tcp::socket socket) {
    if (!error) Detect(std::move(socket));
    // Running out of descriptors for a moment is no reason to stop serving.
    if (error != boost::asio::error::operation_aborted) Accept();
  });
}

void Listener::Detect(tcp::socket socket) {
  auto stream = std::make_shared<PlainStream>(std::move(socket));
  auto buffer = std::make_shared<beast::flat_buffer>();
  // A client has 30 s to send its first bytes. On failure or timeout the handler returns, and the
  // socket is released with the last copy of stream.
  stream->expires_after(std::chrono::seconds(30));
  beast::async_detect_ssl(*stream, *buffer, [this, stream, buffer](const boost::system::error_code& error, bool tls) {
    if (error) return;
    if (!tls) {
      std::make_shared<HttpSession<PlainStream>>(std::move(*stream), std::move(*buffer), backend_)->Start();
      return;
    }
    if (!tls_) {
      stream->close();  // no certificate loaded: nothing to answer a TLS client with
      return;
    }
    auto secure = std::make_shared<TlsStream>(std::move(*stream), *tls_);
    // The bytes already read are offered to the handshake, and the ones it used are consumed. Any
    // bytes after the handshake are left for the session.
    secure->async_handshake(boost::asio::ssl::stream_base::server, buffer->data(),
                            [this, secure, buffer](const boost::system::error_code& error, std::size_t used) {
                              if (error) return;  // e.g. a client that does not trust our authority
                              buffer->consume(used);
                              std::make_shared<HttpSession<TlsStream>>(std::move(*secure), std::move(*buffer),
                                                                       backend_)
                                  ->Start();
                            });
  });
}

}  // namespace backend
