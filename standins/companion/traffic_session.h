// One connection to the local HTTP endpoint: a websocket at /traffic that sends the traffic
// figures about once a second, {"up":"12.3KB/s","down":"0B/s","ms":N}, or the frames of
// VOZOVIRI_TRAFFIC_FRAMES in their place; anything else is answered 404 (426 for /traffic
// without an upgrade).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "companion_context.h"

namespace vozoviri {

class TrafficSession : public std::enable_shared_from_this<TrafficSession> {
 public:
  TrafficSession(boost::asio::ip::tcp::socket socket, CompanionContext& context);
  TrafficSession(const TrafficSession&) = delete;
  TrafficSession& operator=(const TrafficSession&) = delete;

  void Start();

 private:
  void OnRequest();
  void Upgrade();
  // Reading keeps the stream answering pings and the client's close.
  void Read();
  void SendFrame();

  boost::asio::ip::tcp::socket socket_;
  std::unique_ptr<boost::beast::websocket::stream<boost::asio::ip::tcp::socket>> websocket_;
  CompanionContext& context_;
  boost::asio::steady_timer timer_;
  boost::beast::flat_buffer buffer_;
  boost::beast::flat_buffer incoming_;
  boost::beast::http::request<boost::beast::http::string_body> request_;
  std::string frame_;
  std::size_t nextFrame_ = 0;
  bool closed_ = false;
};

}  // namespace vozoviri
