/*
 * Serves the control socket. Accept admits trusted peers, OnReadable feeds received bytes into
 * each connection's line splitter, and WalkLines hands one parsed line at a time to the handler. A
 * connection answers one request at a time: its respond callback writes the reply and calls
 * AnswerNext to take the next line. When input ends, the socket leaves the loop and finishing_
 * keeps the connection until its last reply, after which Close releases it.
 */
#include "control_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "control/LineSplitter.h"
#include "control/Replies.h"
#include "control/Request.h"
#include "loop_listener.h"
#include "win32/posix_ops.h"

namespace kestrixd {

namespace {
constexpr int kWritePatienceMs = 10000;

// Sends all of text, waiting up to kWritePatienceMs for room whenever the socket is full.
// MSG_NOSIGNAL makes a departed peer a failed send rather than a signal.
bool WriteAll(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = send(fd, text.data() + written, text.size() - written, MSG_NOSIGNAL);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    pollfd room{fd, POLLOUT, 0};
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || poll(&room, 1, kWritePatienceMs) <= 0) return false;
  }
  return true;
}
}  // namespace

struct ControlServer::Connection {
  int fd = -1;
  control::LineSplitter lines{kMaxLine};
  bool answering = false;
  bool walking = false;     // AnswerNext is taking lines
  bool inputEnded = false;  // the peer has sent all it will: the lines left are answered, then it closes
  bool open = true;
};

ControlServer::ControlServer(EventLoop& loop, std::string socketPath, Handler handler)
    : loop_(loop), socketPath_(std::move(socketPath)), handler_(std::move(handler)) {}

ControlServer::~ControlServer() = default;

bool ControlServer::Listen() {
  listener_ = ListenOnLoop(loop_, socketPath_, SOCK_STREAM, [this] { Accept(); });
  return static_cast<bool>(listener_);
}

void ControlServer::Accept() {
  int fd = accept4(listener_.Fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  if (!win32::posix::PeerIsTrusted(fd)) {
    close(fd);
    return;
  }
  auto connection = std::make_shared<Connection>();
  connection->fd = fd;
  // The watch callback holds the connection, so the connection lives while the loop watches its
  // socket.
  loop_.Watch(fd, [this, connection](std::uint32_t) { OnReadable(connection); });
}

void ControlServer::OnReadable(const std::shared_ptr<Connection>& connection) {
  char chunk[65536];
  for (;;) {
    ssize_t n = recv(connection->fd, chunk, sizeof chunk, 0);
    if (n > 0) {
      // Take refuses a line longer than kMaxLine, which ends the connection.
      if (!connection->lines.Take(chunk, static_cast<std::size_t>(n))) return Close(connection);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Close(connection);
    // The end of input stays readable: the socket leaves the loop while its lines are answered.
    connection->inputEnded = true;
    finishing_.insert(connection);
    loop_.Forget(connection->fd);
    break;
  }
  AnswerNext(connection);
}

void ControlServer::AnswerNext(const std::shared_ptr<Connection>& connection) {
  // A reply given at once comes back here from inside the loop: the loop goes on with the next
  // line, so a long backlog of requests does not nest one call per line.
  if (connection->walking) return;
  connection->walking = true;
  WalkLines(connection);
  connection->walking = false;
  if (connection->inputEnded && !connection->answering) Close(connection);
}

void ControlServer::WalkLines(const std::shared_ptr<Connection>& connection) {
  std::string line;
  // answering lets only one request be open at a time; later lines wait in the splitter until its
  // reply is written.
  while (connection->open && !connection->answering && connection->lines.Next(line)) {
    connection->answering = true;
    // Held weakly, so a respond kept by a pending wait neither keeps a closed connection alive nor
    // writes to it.
    std::weak_ptr<Connection> asker = connection;
    Respond respond = [this, asker](const nlohmann::json& reply) {
      auto connection = asker.lock();
      if (!connection || !connection->open || !connection->answering) return;
      connection->answering = false;
      if (!WriteAll(connection->fd, control::ReplyLine(reply))) return Close(connection);
      // Returns at once when WalkLines is already running beneath this call; otherwise it walks
      // the remaining lines.
      AnswerNext(connection);
    };
    nlohmann::json request;
    std::string fault;
    if (control::ParseRequest(line, request, fault))
      handler_(request, respond);
    else
      respond(control::Refused(fault));
  }
}

void ControlServer::Close(const std::shared_ptr<Connection>& connection) {
  if (!connection->open) return;
  connection->open = false;
  // Once input has ended, the loop has already forgotten the socket.
  if (!connection->inputEnded) loop_.Forget(connection->fd);
  close(connection->fd);
  // Removing it from finishing_ drops the last owner of a connection whose input had ended.
  finishing_.erase(connection);
}

}  // namespace kestrixd
