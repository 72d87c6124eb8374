#include "LineSocketServer.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace automation {
namespace {

// Why the socket may not live in its folder, or "" when it may: a folder that another user owns
// (root aside), or that others may write to without the sticky bit, lets someone else replace
// the socket with one of theirs, to which a driver would then talk.
std::string FolderRefusal(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat info;
  if (stat(folder.c_str(), &info) != 0)
    return "its folder " + folder + " cannot be reached (" + std::strerror(errno) + ")";
  if (!S_ISDIR(info.st_mode)) return folder + " is no folder";
  if (info.st_uid != geteuid() && info.st_uid != 0)
    return "its folder " + folder + " belongs to another user (uid " + std::to_string(info.st_uid) + ")";
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0)
    return "others may replace files in its folder " + folder +
           " (writable by its group or others, without the sticky bit)";
  return {};
}

}  // namespace

bool LineConnection::Send(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (dropped_) return false;
  if (queued_.size() + text.size() > kMaxQueued) {
    Drop(true);
    return false;
  }
  bool wasEmpty = queued_.empty();
  queued_ += text;
  if (unanswered_ > 0) --unanswered_;
  if (wasEmpty) {
    std::uint64_t one = 1;
    ssize_t ignored = write(wake_, &one, sizeof one);
    (void)ignored;
  }
  return true;
}

bool LineConnection::IsOpen() {
  std::lock_guard lock(mutex_);
  return !dropped_;
}

bool LineConnection::HasQueued() {
  std::lock_guard lock(mutex_);
  return !queued_.empty();
}

void LineConnection::ExpectReply() {
  std::lock_guard lock(mutex_);
  ++unanswered_;
}

bool LineConnection::Finished() {
  std::lock_guard lock(mutex_);
  return inputEnded_ && unanswered_ == 0 && queued_.empty();
}

void LineConnection::Drop(bool wake) {
  // mutex_ is held.
  dropped_ = true;
  std::string().swap(queued_);
  if (wake) {
    std::uint64_t one = 1;
    ssize_t ignored = write(wake_, &one, sizeof one);
    (void)ignored;
  }
}

bool LineConnection::Flush() {
  std::lock_guard lock(mutex_);
  while (!queued_.empty()) {
    ssize_t n = send(fd_, queued_.data(), queued_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    queued_.erase(0, static_cast<std::size_t>(n));
  }
  return true;
}

bool LineSocketServer::Start(const std::string& path, Sink sink, std::string& why) {
  if (listener_) {
    why = "it is served already";
    return false;
  }
  if (path.empty()) {
    why = "no path is given";
    return false;
  }
  why = FolderRefusal(path);
  if (!why.empty()) return false;
  struct stat existing;
  if (lstat(path.c_str(), &existing) == 0) {
    if (existing.st_uid != geteuid())
      why = "another user's file (uid " + std::to_string(existing.st_uid) + ") is there";
    else if (!S_ISSOCK(existing.st_mode)) why = "a file that is no socket is there";
    else if (win32::posix::Answers(path)) why = "a live program serves it already";
    if (!why.empty()) return false;
  }
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // A stale socket file there is replaced as the new one takes its name.
  if (wake_ >= 0) listener_ = win32::posix::ListenPrivate(path, SOCK_STREAM, 8);
  if (!listener_) {
    why = std::string("it cannot be bound (") + std::strerror(errno) + ")";
    Stop();
    return false;
  }
  sink_ = std::move(sink);
  acceptor_.SetListener(listener_.Fd());
  bool serving = serve_.Start([this](std::vector<pollfd>& watched) { return Watch(watched); },
                              [this](const pollfd& ready) { Ready(ready); });
  if (!serving) {
    why = "its thread cannot start";
    Stop();
  }
  return serving;
}

int LineSocketServer::Watch(std::vector<pollfd>& watched) {
  watched.push_back({wake_, POLLIN, 0});
  int patience = acceptor_.Watch(watched);
  for (auto it = connections_.begin(); it != connections_.end();) {
    LineConnection& connection = *it->second;
    bool queued = connection.HasQueued();
    // A connection whose peer has said all it will stays while replies are due to it.
    if (!connection.IsOpen() || connection.Finished()) {
      close(it->first);
      it = connections_.erase(it);
      continue;
    }
    short events = static_cast<short>((connection.inputEnded_ ? 0 : POLLIN) | (queued ? POLLOUT : 0));
    watched.push_back({it->first, events, 0});
    ++it;
  }
  return patience;
}

void LineSocketServer::Ready(const pollfd& ready) {
  if (ready.fd == wake_) {
    std::uint64_t count;
    ssize_t ignored = read(wake_, &count, sizeof count);
    (void)ignored;
    return;
  }
  if (acceptor_.IsListener(ready)) return Accept();
  auto found = connections_.find(ready.fd);
  if (found == connections_.end()) return;
  std::shared_ptr<LineConnection> connection = found->second;
  if ((ready.revents & POLLOUT) && !connection->Flush()) return Drop(ready.fd);
  if (ready.revents & POLLIN) return Read(connection);
  if (ready.revents & (POLLHUP | POLLERR)) Drop(ready.fd);
}

void LineSocketServer::Accept() {
  int peer = acceptor_.Accept(SOCK_NONBLOCK);
  if (peer < 0) return;
  if (connections_.size() >= kMaxConnections || !win32::posix::PeerIsTrusted(peer)) {
    close(peer);
    return;
  }
  connections_.emplace(peer, std::make_shared<LineConnection>(peer, wake_));
}

void LineSocketServer::Read(const std::shared_ptr<LineConnection>& connection) {
  char buffer[65536];
  ssize_t received = recv(connection->fd_, buffer, sizeof buffer, 0);
  if (received < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (received == 0) {
    // The peer has said all it will; the replies still due go out before the connection closes.
    connection->inputEnded_ = true;
    return;
  }
  if (received < 0 || !connection->lines_.Take(buffer, static_cast<std::size_t>(received)))
    return Drop(connection->fd_);
  for (std::string line; connection->lines_.Next(line);) {
    connection->ExpectReply();
    sink_(connection, std::move(line));
  }
}

void LineSocketServer::Drop(int fd) {
  auto found = connections_.find(fd);
  if (found == connections_.end()) return;
  {
    std::lock_guard lock(found->second->mutex_);
    found->second->Drop(false);
  }
  close(fd);
  connections_.erase(found);
}

void LineSocketServer::Stop() {
  serve_.Stop();
  // Replies queued before the stop, the answer to the request that ended the program among them,
  // go out as far as the sockets take them now: the serve thread that would have sent them is gone.
  for (auto& [fd, connection] : connections_) connection->Flush();
  while (!connections_.empty()) Drop(connections_.begin()->first);
  acceptor_.SetListener(-1);
  listener_.Close();
  if (wake_ >= 0) {
    close(wake_);
    wake_ = -1;
  }
  sink_ = nullptr;
}

}  // namespace automation
