// One connection of the session websocket /acc: accepts the handshake, records every message it
// receives through AccHub, and sends what tests push, one frame at a time.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "acc_hub.h"
#include "stream_close.h"

namespace backend {

template <class Stream>
class AccSession : public AccPeer, public std::enable_shared_from_this<AccSession<Stream>> {
 public:
  AccSession(Stream stream, AccHub& hub);
  ~AccSession() override;
  void Accept(boost::beast::http::request<boost::beast::http::string_body> request);

  void Send(const std::string& text) override;
  void Drop(bool abrupt) override;

 private:
  void Read();
  void WriteNext();
  void Ended();

  boost::beast::websocket::stream<Stream> socket_;
  AccHub& hub_;
  std::size_t id_ = 0;       // 0 until the handshake is done
  bool listed_ = false;      // in the hub's list of open connections
  boost::beast::flat_buffer buffer_;
  std::deque<std::string> outgoing_;
  bool writing_ = false;
  bool closing_ = false;
};

extern template class AccSession<PlainStream>;
extern template class AccSession<TlsStream>;

}  // namespace backend
