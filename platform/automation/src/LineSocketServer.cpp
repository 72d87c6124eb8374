#include "LineSocketServer.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace automation {
namespace {

// A request longer than this is no request of ours; the connection is dropped.
constexpr size_t kMaxLine = 1 << 20;

}  // namespace

LineConnection::~LineConnection() { Close(); }

bool LineConnection::Send(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return false;
  std::string whole = line + "\n";
  size_t sent = 0;
  while (sent < whole.size()) {
    ssize_t n = send(fd_, whole.data() + sent, whole.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void LineConnection::Close() {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) {
    // Wakes a reader blocked on it; the descriptor itself goes with the last user.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    fd_ = -1;
  }
}

bool LineSocketServer::Start(const std::string& path, Sink sink) {
  if (listener_ >= 0 || path.empty()) return false;
  struct stat existing;
  if (lstat(path.c_str(), &existing) == 0 && (!S_ISSOCK(existing.st_mode) || win32::posix::Answers(path)))
    return false;
  // A stale socket file there is replaced as the new one takes its name.
  listener_ = win32::posix::ListenPrivate(path, SOCK_STREAM, 8);
  if (listener_ < 0) return false;
  path_ = path;
  sink_ = std::move(sink);
  bool serving = serve_.Start(
      [this](std::vector<pollfd>& watched) {
        watched.push_back({listener_, POLLIN, 0});
        for (auto& [fd, connection] : connections_) watched.push_back({fd, POLLIN, 0});
      },
      [this](const pollfd& ready) {
        if (ready.fd == listener_) Accept();
        else Read(ready.fd);
      });
  if (!serving) Stop();
  return serving;
}

void LineSocketServer::Accept() {
  int peer = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer >= 0 && win32::posix::PeerIsTrusted(peer))
    connections_.emplace(peer, std::make_shared<LineConnection>(peer));
  else if (peer >= 0)
    close(peer);
}

void LineSocketServer::Read(int fd) {
  auto found = connections_.find(fd);
  if (found == connections_.end()) return;
  std::shared_ptr<LineConnection> connection = found->second;
  char buffer[4096];
  ssize_t received = recv(fd, buffer, sizeof buffer, 0);
  if (received < 0 && errno == EINTR) return;
  if (received == 0) {
    // The peer has said all it will; the replies still due go out before the connection closes
    // with its last user.
    connections_.erase(found);
    return;
  }
  if (received < 0 || connection->pending_.size() + static_cast<size_t>(received) > kMaxLine) {
    connections_.erase(found);
    connection->Close();
    return;
  }
  std::string& pending = connection->pending_;
  pending.append(buffer, static_cast<size_t>(received));
  for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
    std::string line = pending.substr(0, end);
    pending.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) sink_(connection, std::move(line));
  }
}

void LineSocketServer::Stop() {
  serve_.Stop();
  for (auto& [fd, connection] : connections_) connection->Close();
  connections_.clear();
  if (listener_ >= 0) {
    close(listener_);
    listener_ = -1;
  }
  if (!path_.empty()) {
    unlink(path_.c_str());
    path_.clear();
  }
  sink_ = nullptr;
}

}  // namespace automation
