/*
 * Serves one accepted connection by reading a single HTTP request, then either upgrading it to a
 * websocket at /traffic or writing a plain-text 426 or 404 reply and shutting the sending side.
 * Once upgraded, a read loop and a frame loop run side by side on the I/O thread. The frame loop
 * writes one frame, waits on the timer, and repeats; a read error sets closed_ and cancels the
 * timer, which ends the frame loop. Every handler captures a shared pointer to the session, so the
 * session lives until its last pending operation completes.
 */
#include "traffic_session.h"

#include <chrono>

namespace vozoviri {

namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using boost::asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto kFrameInterval = std::chrono::seconds(1);

}  // namespace

TrafficSession::TrafficSession(tcp::socket socket, CompanionContext& context)
    : socket_(std::move(socket)), context_(context), timer_(context.io) {}

void TrafficSession::Start() {
  auto self = shared_from_this();
  http::async_read(socket_, buffer_, request_, [this, self](const error_code& error, std::size_t) {
    if (!error) OnRequest();
  });
}

void TrafficSession::OnRequest() {
  if (request_.target() == "/traffic" && websocket::is_upgrade(request_)) return Upgrade();
  auto response = std::make_shared<http::response<http::string_body>>(
      request_.target() == "/traffic" ? http::status::upgrade_required : http::status::not_found,
      request_.version());
  response->set(http::field::content_type, "text/plain");
  response->body() = request_.target() == "/traffic" ? "websocket only\n" : "not found\n";
  response->keep_alive(false);
  response->prepare_payload();
  auto self = shared_from_this();
  http::async_write(socket_, *response, [this, self, response](const error_code&, std::size_t) {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
  });
}

void TrafficSession::Upgrade() {
  // Moving socket_ into the stream leaves socket_ empty, so from here on only websocket_ may be
  // used.
  websocket_ = std::make_unique<websocket::stream<tcp::socket>>(std::move(socket_));
  websocket_->text(true);
  auto self = shared_from_this();
  websocket_->async_accept(request_, [this, self](const error_code& error) {
    if (error) return;
    Read();
    SendFrame();
  });
}

void TrafficSession::Read() {
  auto self = shared_from_this();
  websocket_->async_read(incoming_, [this, self](const error_code& error, std::size_t) {
    if (error) {
      closed_ = true;
      timer_.cancel();
      return;
    }
    incoming_.consume(incoming_.size());
    Read();
  });
}

void TrafficSession::SendFrame() {
  if (closed_) return;
  if (context_.knobs.sendFrames) {
    // Canned frames are each sent once, in order; after the last one the loop stops, but the read
    // loop keeps the connection open.
    if (nextFrame_ == context_.knobs.trafficFrames.size()) return;
    frame_ = context_.knobs.trafficFrames[nextFrame_++];
  } else {
    frame_ = context_.meter.Frame();
  }
  auto self = shared_from_this();
  websocket_->async_write(boost::asio::buffer(frame_), [this, self](const error_code& error, std::size_t) {
    // closed_ is checked again because the read loop may have ended while this write was in
    // flight, and a timer armed after its cancel would not be cancelled.
    if (error || closed_) return;
    timer_.expires_after(kFrameInterval);
    timer_.async_wait([this, self](const error_code& failure) {
      if (!failure) SendFrame();
    });
  });
}

}  // namespace vozoviri
