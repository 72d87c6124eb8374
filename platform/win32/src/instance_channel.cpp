#include "win32/instance_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "named_object_lock.h"

namespace win32 {
namespace {

constexpr size_t kMaxMessage = 4096;
// How long the listener gives a peer to send its request once connected.
constexpr int kRequestWaitMs = 2000;

bool ChannelAddress(LPCWSTR mutexName, sockaddr_un& address, std::string& path) {
  std::string folder = NamedObjectLock::Folder();
  if (folder.empty() || !mutexName) return false;
  path = folder + "/" + NamedObjectLock::FileName(mutexName) + ".channel";
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool PeerIsOwnUser(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && (peer.uid == geteuid() || peer.uid == 0);
}

// One message within the time limit; false on timeout, error or end of stream.
bool ReceiveWithin(int fd, int timeoutMs, std::string& message) {
  pollfd ready{fd, POLLIN, 0};
  int polled;
  do {
    polled = poll(&ready, 1, timeoutMs);
  } while (polled < 0 && errno == EINTR);
  if (polled <= 0) return false;
  char buffer[kMaxMessage];
  ssize_t received = recv(fd, buffer, sizeof buffer, 0);
  if (received <= 0) return false;
  message.assign(buffer, static_cast<size_t>(received));
  return true;
}

bool SendWhole(int fd, const std::string& message) {
  return message.size() <= kMaxMessage &&
         send(fd, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size());
}

}  // namespace

bool InstanceChannel::Listen(LPCWSTR mutexName, Handler handler) {
  if (listener_ >= 0) return false;
  sockaddr_un address;
  if (!ChannelAddress(mutexName, address, path_)) return false;
  // Only the mutex's creator listens, so a socket left here belonged to an instance that died.
  unlink(path_.c_str());
  listener_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return false;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 8) != 0 ||
      pipe2(stopPipe_, O_CLOEXEC) != 0) {
    Stop();
    return false;
  }
  handler_ = std::move(handler);
  thread_ = std::thread(&InstanceChannel::Serve, this);
  return true;
}

void InstanceChannel::Serve() {
  for (;;) {
    pollfd ready[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (ready[1].revents) return;
    int peer = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    std::string request;
    if (PeerIsOwnUser(peer) && ReceiveWithin(peer, kRequestWaitMs, request)) SendWhole(peer, handler_(request));
    close(peer);
  }
}

void InstanceChannel::Stop() {
  if (thread_.joinable()) {
    char stop = 1;
    ssize_t ignored = write(stopPipe_[1], &stop, 1);
    (void)ignored;
    thread_.join();
  }
  for (int* fd : {&listener_, &stopPipe_[0], &stopPipe_[1]})
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
  if (!path_.empty()) {
    unlink(path_.c_str());
    path_.clear();
  }
  handler_ = nullptr;
}

bool InstanceChannel::Request(LPCWSTR mutexName, const std::string& request, DWORD timeoutMs, std::string& reply) {
  sockaddr_un address;
  std::string path;
  if (!ChannelAddress(mutexName, address, path)) return false;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool answered = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && PeerIsOwnUser(fd) &&
                  SendWhole(fd, request) && ReceiveWithin(fd, static_cast<int>(timeoutMs), reply);
  close(fd);
  return answered;
}

}  // namespace win32
