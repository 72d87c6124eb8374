#include "http_session.h"

#include <chrono>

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
    request_.keep_alive(false);
    Write(std::move(refused));
    return;
  }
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
  response_.body() = std::move(reply.body);
  response_.prepare_payload();
  const bool keepAlive = response_.keep_alive();
  auto send = [self = this->shared_from_this(), keepAlive] {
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

template class HttpSession<PlainStream>;
template class HttpSession<TlsStream>;

}  // namespace backend
