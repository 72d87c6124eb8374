/*
 * Each session reads a request under a 60 s timeout and records it with Backend. It then either
 * hands a websocket upgrade of /acc to an AccSession or writes Backend's answer. Write waits on
 * delay_ when the reply is delayed, then sends through beast, or by hand from a serialized copy
 * for drip and declared-length. Afterwards OnWrite reads the next request on a kept-alive
 * connection or shuts the connection down. Every handler holds shared_from_this, keeping the
 * session alive while an operation on it is pending. delay_ paces both the delay and the drip.
 */
#include "http_session.h"

#include <algorithm>
#include <chrono>
#include <sstream>

#include <boost/asio/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "acc_session.h"

namespace backend {

namespace beast = boost::beast;
namespace http = boost::beast::http;

template <class Stream>
HttpSession<Stream>::HttpSession(Stream stream, beast::flat_buffer buffer, Backend& backend)
    : stream_(std::move(stream)), buffer_(std::move(buffer)), backend_(backend), delay_(stream_.get_executor()) {}

template <class Stream>
void HttpSession<Stream>::Read() {
  // The message is reset so nothing of the previous request on a kept-alive connection is left in
  // it.
  request_ = {};
  beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(60));
  http::async_read(stream_, buffer_, request_,
                   [self = this->shared_from_this()](const boost::system::error_code& error, std::size_t) {
                     self->OnRead(error);
                   });
}

template <class Stream>
void HttpSession<Stream>::OnRead(const boost::system::error_code& error) {
  if (error) {
    // The peer went, or sent no request in time, or sent something that is no HTTP.
    if (error != http::error::end_of_stream) {
      beast::get_lowest_layer(stream_).close();
    } else {
      Shutdown(stream_, this->shared_from_this());
    }
    return;
  }
  HttpRequestInfo info;
  info.method = std::string(request_.method_string());
  info.target = std::string(request_.target());
  info.scheme = SchemeOf(stream_);
  info.host = std::string(request_[http::field::host]);
  backend_.Record(info);
  // The query is cut off, so "/acc?token=1" still counts as /acc.
  std::string path = info.target.substr(0, info.target.find('?'));
  if (path == "/acc" && beast::websocket::is_upgrade(request_)) {
    Upgrade();
    return;
  }
  Write(backend_.Answer(info));
}

template <class Stream>
void HttpSession<Stream>::Upgrade() {
  if (!backend_.Acc().Admit()) {
    HttpReply refused;
    refused.status = 403;
    refused.contentType = "text/plain; charset=utf-8";
    refused.body = "handshake refused\n";
    // keep_alive false makes OnWrite shut the connection down after the 403 instead of reading
    // again.
    request_.keep_alive(false);
    Write(std::move(refused));
    return;
  }
  // The websocket may idle past the HTTP timeouts, so the timer is cleared before the stream moves
  // to the AccSession. This session then ends once its last handler is done.
  beast::get_lowest_layer(stream_).expires_never();
  std::make_shared<AccSession<Stream>>(std::move(stream_), backend_.Acc())->Accept(std::move(request_));
}

template <class Stream>
void HttpSession<Stream>::Write(HttpReply reply) {
  response_ = {};
  response_.version(request_.version());
  response_.result(reply.status);
  response_.set(http::field::server, "parvo-backend");
  response_.set(http::field::content_type, reply.contentType);
  response_.keep_alive(request_.keep_alive());
  if (!reply.contentEncoding.empty()) response_.set(http::field::content_encoding, reply.contentEncoding);
  response_.body() = std::move(reply.body);
  response_.prepare_payload();
  // prepare_payload set Content-Length from the body, and a declared length overrides it. With a
  // 10-byte body and 1000 declared, the peer waits for 990 bytes that never come.
  if (reply.declaredLength) response_.content_length(*reply.declaredLength);
  const bool keepAlive = response_.keep_alive();
  const bool byHand = reply.dripInterval.count() > 0 || reply.declaredLength;
  auto send = [self = this->shared_from_this(), keepAlive, byHand, interval = reply.dripInterval,
               pieceBytes = reply.dripBytes, hold = reply.declaredLength.has_value()] {
    if (byHand) {
      self->WriteByHand(interval, pieceBytes, hold, keepAlive);
      return;
    }
    beast::get_lowest_layer(self->stream_).expires_after(std::chrono::seconds(30));
    http::async_write(self->stream_, self->response_,
                      [self, keepAlive](const boost::system::error_code& error, std::size_t) {
                        self->OnWrite(error, keepAlive);
                      });
  };
  if (reply.delay.count() <= 0) {
    send();
    return;
  }
  delay_.expires_after(reply.delay);
  // The wait's error is ignored, so send runs even when the timer is cancelled.
  delay_.async_wait([send](const boost::system::error_code&) { send(); });
}

template <class Stream>
void HttpSession<Stream>::OnWrite(const boost::system::error_code& error, bool keepAlive) {
  if (error) {
    beast::get_lowest_layer(stream_).close();
  } else if (keepAlive) {
    Read();
  } else {
    Shutdown(stream_, this->shared_from_this());
  }
}

template <class Stream>
void HttpSession<Stream>::WriteByHand(std::chrono::milliseconds interval, std::size_t pieceBytes, bool hold,
                                      bool keepAlive) {
  std::ostringstream wire;
  wire << response_;
  // The whole response, header and body, is serialized into byHand_.wire so it can be written in
  // slices of any size.
  byHand_ = {wire.str(), 0, interval, pieceBytes, hold, keepAlive};
  // The header goes as the first piece, whole.
  const std::size_t headerEnd = byHand_.wire.find("\r\n\r\n");
  // If no blank line is found, the header is not sent apart and everything goes out in pieces.
  byHand_.written = headerEnd == std::string::npos ? 0 : headerEnd + 4;
  beast::get_lowest_layer(stream_).expires_never();
  boost::asio::async_write(stream_, boost::asio::buffer(byHand_.wire.data(), byHand_.written),
                           [self = this->shared_from_this()](const boost::system::error_code& error, std::size_t) {
                             if (error) return beast::get_lowest_layer(self->stream_).close();
                             self->WriteNextPiece();
                           });
}

template <class Stream>
void HttpSession<Stream>::WriteNextPiece() {
  const std::size_t left = byHand_.wire.size() - byHand_.written;
  if (left == 0) {
    if (byHand_.hold) return Hold();
    return OnWrite({}, byHand_.keepAlive);
  }
  // Without an interval (a declared length alone), the rest goes in one write. With one, a 10-byte
  // body at 3 bytes goes as 3, 3, 3 and 1.
  const std::size_t piece = byHand_.interval.count() > 0 ? std::min(left, byHand_.pieceBytes) : left;
  auto next = [self = this->shared_from_this()](const boost::system::error_code& error, std::size_t written) {
    if (error) return beast::get_lowest_layer(self->stream_).close();
    self->byHand_.written += written;
    // No wait follows the last piece: the next call sees nothing left and either holds or
    // finishes.
    if (self->byHand_.interval.count() <= 0 || self->byHand_.written == self->byHand_.wire.size())
      return self->WriteNextPiece();
    self->delay_.expires_after(self->byHand_.interval);
    self->delay_.async_wait([self](const boost::system::error_code&) { self->WriteNextPiece(); });
  };
  boost::asio::async_write(stream_, boost::asio::buffer(byHand_.wire.data() + byHand_.written, piece), next);
}

template <class Stream>
void HttpSession<Stream>::Hold() {
  stream_.async_read_some(boost::asio::buffer(drain_),
                          [self = this->shared_from_this()](const boost::system::error_code& error, std::size_t) {
                            if (error) return beast::get_lowest_layer(self->stream_).close();
                            self->Hold();
                          });
}

template class HttpSession<PlainStream>;
template class HttpSession<TlsStream>;

}  // namespace backend
