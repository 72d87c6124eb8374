#include "control_server.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <memory>

#include <boost/asio/write.hpp>

#include "control/LineSplitter.h"
#include "control/Replies.h"
#include "control/Request.h"

namespace backend {

using boost::asio::local::stream_protocol;

// The longest request line taken: a request is a command with a fault to plan or a frame to
// push, never a body of megabytes; a line past this ends its connection.
constexpr std::size_t kMaxLine = std::size_t{1} << 20;

// Lines are read as they come and answered one at a time: a request that waits holds back the
// ones after it, and the end of input still lets every complete line be answered.
class ControlServer::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(stream_protocol::socket socket, const Handler& handler) : socket_(std::move(socket)), handler_(handler) {}

  void Read() {
    socket_.async_read_some(boost::asio::buffer(chunk_),
                            [self = shared_from_this()](const boost::system::error_code& error, std::size_t size) {
                              self->OnRead(error, size);
                            });
  }

 private:
  void OnRead(const boost::system::error_code& error, std::size_t size) {
    if (error && error != boost::asio::error::eof) return;  // closed or failed: nothing to answer
    if (error) {
      inputEnded_ = true;
    } else if (!lines_.Take(chunk_.data(), size)) {
      return;  // a line past the limit is no request: the connection goes
    }
    if (!answering_) AnswerNext();
    if (!inputEnded_) Read();
  }

  void AnswerNext() {
    std::string line;
    if (!lines_.Next(line)) return;
    answering_ = true;
    nlohmann::json request;
    std::string fault;
    const bool parsed = control::ParseRequest(line, request, fault);
    auto self = shared_from_this();
    Respond respond = [self, id = parsed && request.contains("id") ? request["id"] : nlohmann::json()](
                          nlohmann::json reply) {
      if (!id.is_null()) reply["id"] = id;
      self->Write(control::ReplyLine(reply));
    };
    if (parsed)
      handler_(request, respond);
    else
      respond(control::Refused(fault));
  }

  void Write(std::string line) {
    output_ = std::move(line);
    boost::asio::async_write(socket_, boost::asio::buffer(output_),
                             [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                               if (error) return;
                               self->answering_ = false;
                               self->AnswerNext();
                             });
  }

  stream_protocol::socket socket_;
  std::array<char, 65536> chunk_;
  control::LineSplitter lines_{kMaxLine};
  bool answering_ = false;
  bool inputEnded_ = false;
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
    if (!error) std::make_shared<Connection>(std::move(socket), handler_)->Read();
    if (error != boost::asio::error::operation_aborted) Accept();
  });
}

}  // namespace backend
