// The control socket for tests: JSON lines over a Unix stream socket (mode 0600). Each line is
// one request and gets one reply line; a connection's requests are answered in order, a request
// that waits holding back the ones after it.
#pragma once

#include <functional>
#include <string>

#include <boost/asio/local/stream_protocol.hpp>
#include <nlohmann/json.hpp>

namespace backend {

class ControlServer {
 public:
  // Call respond exactly once, now or later.
  using Respond = std::function<void(nlohmann::json reply)>;
  using Handler = std::function<void(const nlohmann::json& request, Respond respond)>;

  ControlServer(boost::asio::io_context& context, std::string path, Handler handler);
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  bool Listen(std::string& error);

 private:
  class Connection;
  void Accept();

  const std::string path_;
  Handler handler_;
  boost::asio::local::stream_protocol::acceptor acceptor_;
  bool listening_ = false;
};

}  // namespace backend
