#include "win32/instance_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "named_object_lock.h"

namespace win32 {
namespace {

constexpr size_t kMaxMessage = 4096;
// How long the listener gives a peer to send its request once connected.
constexpr int kRequestWaitMs = 2000;

std::string ChannelPath(LPCWSTR mutexName) {
  std::string folder = NamedObjectLock::Folder();
  if (folder.empty() || !mutexName) return {};
  return folder + "/" + NamedObjectLock::FileName(mutexName) + ".channel";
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
  if (listener_) return false;
  std::string path = ChannelPath(mutexName);
  // Only the mutex's creator listens, so a socket left here belonged to an instance that died
  // and is replaced.
  if (path.empty() || !(listener_ = posix::ListenPrivate(path, SOCK_SEQPACKET, 8))) return false;
  handler_ = std::move(handler);
  acceptor_.SetListener(listener_.Fd());
  if (!serve_.Start([this](std::vector<pollfd>& watched) { return acceptor_.Watch(watched); },
                    [this](const pollfd&) { Answer(); })) {
    Stop();
    return false;
  }
  return true;
}

void InstanceChannel::Answer() {
  int peer = acceptor_.Accept();
  if (peer < 0) return;
  std::string request;
  if (posix::PeerIsTrusted(peer) && ReceiveWithin(peer, kRequestWaitMs, request)) SendWhole(peer, handler_(request));
  close(peer);
}

void InstanceChannel::Stop() {
  serve_.Stop();
  acceptor_.SetListener(-1);
  listener_.Close();
  handler_ = nullptr;
}

bool InstanceChannel::Request(LPCWSTR mutexName, const std::string& request, DWORD timeoutMs, std::string& reply) {
  std::string path = ChannelPath(mutexName);
  int fd = path.empty() ? -1 : posix::ConnectUnix(path, SOCK_SEQPACKET);
  if (fd < 0) return false;
  bool answered = posix::PeerIsTrusted(fd) && SendWhole(fd, request) && ReceiveWithin(fd, static_cast<int>(timeoutMs), reply);
  close(fd);
  return answered;
}

}  // namespace win32
