#include "LineSocketServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace automation {
namespace {

// A request longer than this is no request of ours; the connection is dropped.
constexpr size_t kMaxLine = 1 << 20;

bool Address(const std::string& path, sockaddr_un& address) {
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool SomebodyServes(const sockaddr_un& address) {
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  bool served = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(probe);
  return served;
}

bool PeerIsOwnUser(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && (peer.uid == geteuid() || peer.uid == 0);
}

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
  sockaddr_un address;
  if (listener_ >= 0 || !Address(path, address)) return false;
  struct stat existing;
  if (lstat(path.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode) || SomebodyServes(address)) return false;
    unlink(path.c_str());
  }
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return false;
  mode_t previous = umask(0177);
  bool bound = bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  umask(previous);
  if (!bound || chmod(path.c_str(), 0600) != 0 || listen(listener_, 8) != 0 || pipe2(stopPipe_, O_CLOEXEC) != 0) {
    if (bound) unlink(path.c_str());
    close(listener_);
    listener_ = -1;
    return false;
  }
  path_ = path;
  sink_ = std::move(sink);
  thread_ = std::thread(&LineSocketServer::Serve, this);
  return true;
}

void LineSocketServer::Serve() {
  for (;;) {
    std::vector<pollfd> ready{{stopPipe_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (auto& [fd, connection] : connections_) ready.push_back({fd, POLLIN, 0});
    if (poll(ready.data(), ready.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (ready[0].revents) return;
    if (ready[1].revents & POLLIN) {
      int peer = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer >= 0 && PeerIsOwnUser(peer))
        connections_.emplace(peer, std::make_shared<LineConnection>(peer));
      else if (peer >= 0)
        close(peer);
    }
    for (size_t i = 2; i < ready.size(); ++i)
      if (ready[i].revents) Read(ready[i].fd);
  }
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
  if (thread_.joinable()) {
    char stop = 1;
    ssize_t ignored = write(stopPipe_[1], &stop, 1);
    (void)ignored;
    thread_.join();
  }
  for (auto& [fd, connection] : connections_) connection->Close();
  connections_.clear();
  for (int* fd : {&listener_, &stopPipe_[0], &stopPipe_[1]})
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
  if (!path_.empty()) {
    unlink(path_.c_str());
    path_.clear();
  }
  sink_ = nullptr;
}

}  // namespace automation
