#include "control_server.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <memory>

#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

namespace backend {

using boost::asio::local::stream_protocol;

// A line longer than this is no request a test would send: the connection is dropped.
constexpr std::size_t kMaxLine = 1 << 20;

class ControlServer::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(stream_protocol::socket socket, const Handler& handler)
      : socket_(std::move(socket)), input_(kMaxLine), handler_(handler) {}

  void ReadLine() {
    boost::asio::async_read_until(socket_, input_, '\n',
                                  [self = shared_from_this()](const boost::system::error_code& error, std::size_t size) {
                                    if (!error) self->OnLine(size);
                                  });
  }

 private:
  void OnLine(std::size_t size) {
    std::string line(boost::asio::buffers_begin(input_.data()), boost::asio::buffers_begin(input_.data()) + size);
    input_.consume(size);
    const nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
    auto self = shared_from_this();
    Respond respond = [self, id = request.is_object() && request.contains("id") ? request["id"] : nlohmann::json()](
                          nlohmann::json reply) {
      if (!id.is_null()) reply["id"] = id;
      self->Write(reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    };
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
      respond({{"ok", false}, {"error", "a request is a JSON object with a \"cmd\""}});
      return;
    }
    handler_(request, respond);
  }

  void Write(std::string line) {
    output_ = std::move(line);
    boost::asio::async_write(socket_, boost::asio::buffer(output_),
                             [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                               if (!error) self->ReadLine();
                             });
  }

  stream_protocol::socket socket_;
  boost::asio::streambuf input_;
  std::string output_;
  const Handler& handler_;
};

ControlServer::ControlServer(boost::asio::io_context& context, std::string path, Handler handler)
    : path_(std::move(path)), handler_(std::move(handler)), acceptor_(context) {}

ControlServer::~ControlServer() {
  if (listening_) ::unlink(path_.c_str());
}

bool ControlServer::Listen(std::string& error) {
  if (path_.empty() || path_.size() >= sizeof(sockaddr_un::sun_path)) {
    error = "the control socket path must have 1 to " + std::to_string(sizeof(sockaddr_un::sun_path) - 1) + " bytes";
    return false;
  }
  ::unlink(path_.c_str());  // a socket left by an earlier run
  boost::system::error_code code;
  const stream_protocol::endpoint endpoint(path_);
  acceptor_.open(endpoint.protocol(), code);
  // Only this user may drive the stand-in: the socket is made with no rights for anyone else.
  const mode_t mask = ::umask(0177);
  if (!code) acceptor_.bind(endpoint, code);
  ::umask(mask);
  if (!code) acceptor_.listen(boost::asio::socket_base::max_listen_connections, code);
  if (code) {
    error = "cannot listen on " + path_ + ": " + code.message();
    return false;
  }
  listening_ = true;
  Accept();
  return true;
}

void ControlServer::Accept() {
  acceptor_.async_accept([this](const boost::system::error_code& error, stream_protocol::socket socket) {
    if (!error) std::make_shared<Connection>(std::move(socket), handler_)->ReadLine();
    if (error != boost::asio::error::operation_aborted) Accept();
  });
}

}  // namespace backend
