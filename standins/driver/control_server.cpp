#include "control_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "win32/posix_ops.h"

namespace kestrixd {

namespace {
constexpr int kWritePatienceMs = 10000;
// One request line may be this long; a peer may queue as many lines as it likes.
constexpr std::size_t kMaxLine = 64 << 20;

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
  std::string input;
  std::size_t consumed = 0;    // bytes of input already taken as lines
  std::size_t openLine = 0;    // bytes since the last line's end: the line still arriving
  bool answering = false;
  bool walking = false;        // AnswerNext is taking lines
  bool open = true;
};

ControlServer::ControlServer(EventLoop& loop, std::string socketPath, Handler handler)
    : loop_(loop), socketPath_(std::move(socketPath)), handler_(std::move(handler)) {}

ControlServer::~ControlServer() {
  if (listener_ < 0) return;
  loop_.Forget(listener_);
  close(listener_);
  unlink(socketPath_.c_str());
}

bool ControlServer::Listen() {
  listener_ = win32::posix::ListenPrivate(socketPath_, SOCK_STREAM | SOCK_NONBLOCK);
  if (listener_ < 0) return false;
  return loop_.Watch(listener_, [this](std::uint32_t) { Accept(); });
}

void ControlServer::Accept() {
  int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  if (!win32::posix::PeerIsTrusted(fd)) {
    close(fd);
    return;
  }
  auto connection = std::make_shared<Connection>();
  connection->fd = fd;
  loop_.Watch(fd, [this, connection](std::uint32_t) { OnReadable(connection); });
}

void ControlServer::OnReadable(const std::shared_ptr<Connection>& connection) {
  char chunk[65536];
  for (;;) {
    ssize_t n = recv(connection->fd, chunk, sizeof chunk, 0);
    if (n > 0) {
      if (!TakeInput(*connection, chunk, static_cast<std::size_t>(n))) return Close(connection);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0 && errno == EINTR) continue;
    return Close(connection);
  }
  AnswerNext(connection);
}

// Appends what arrived; false when a line grows past the limit.
bool ControlServer::TakeInput(Connection& connection, const char* data, std::size_t size) {
  const char* lastEnd = static_cast<const char*>(memrchr(data, '\n', size));
  if (lastEnd) {
    const char* firstEnd = static_cast<const char*>(std::memchr(data, '\n', size));
    if (connection.openLine + static_cast<std::size_t>(firstEnd - data) > kMaxLine) return false;
    connection.openLine = size - static_cast<std::size_t>(lastEnd - data) - 1;
  } else {
    connection.openLine += size;
  }
  connection.input.append(data, size);
  return connection.openLine <= kMaxLine;
}

void ControlServer::AnswerNext(const std::shared_ptr<Connection>& connection) {
  // A reply given at once comes back here from inside the loop: the loop goes on with the next
  // line, so a long backlog of requests does not nest one call per line.
  if (connection->walking) return;
  connection->walking = true;
  WalkLines(connection);
  connection->walking = false;
}

void ControlServer::WalkLines(const std::shared_ptr<Connection>& connection) {
  while (connection->open && !connection->answering) {
    // Taken lines go once they are half of what is kept: one move per many lines, not per line.
    if (connection->consumed * 2 >= connection->input.size()) {
      connection->input.erase(0, connection->consumed);
      connection->consumed = 0;
    }
    auto end = connection->input.find('\n', connection->consumed);
    if (end == std::string::npos) return;
    std::string line = connection->input.substr(connection->consumed, end - connection->consumed);
    connection->consumed = end + 1;
    connection->answering = true;
    std::weak_ptr<Connection> asker = connection;
    Respond respond = [this, asker](const nlohmann::json& reply) {
      auto connection = asker.lock();
      if (!connection || !connection->open || !connection->answering) return;
      connection->answering = false;
      if (!WriteAll(connection->fd, reply.dump() + "\n")) return Close(connection);
      AnswerNext(connection);
    };
    nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object())
      respond({{"ok", false}, {"error", "the request is no JSON object"}});
    else
      handler_(request, respond);
  }
}

void ControlServer::Close(const std::shared_ptr<Connection>& connection) {
  if (!connection->open) return;
  connection->open = false;
  loop_.Forget(connection->fd);
  close(connection->fd);
}

}  // namespace kestrixd
