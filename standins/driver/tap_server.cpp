/*
 * Accepts trusted SOCK_SEQPACKET connections from tapped processes, watches each peer's pid, and
 * reads each message into one shared buffer, dropping the connection unless it holds a whole
 * Request followed by exactly request.length bytes. Dispatch hands each kind to the TCP or UDP
 * side and sends one reply for every kind but a posted datagram. The status page is created before
 * listening; its client flag follows ClientChanged, and a process's end reaches both sides.
 */
#include "tap_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "loop_listener.h"

namespace kestrixd {

using kestrixtap::Kind;
using kestrixtap::MakeReply;
using kestrixtap::Request;
using kestrixtap::Verdict;
using TapReply = kestrixtap::Reply;

// Big enough for a request plus the largest datagram; anything longer comes back truncated and
// drops the connection.
TapServer::TapServer(EventLoop& loop, std::string socketPath, DeviceServer& device, DriverDevice& driver,
                     Endpoints& endpoints, RecordLog& log)
    : loop_(loop),
      socketPath_(std::move(socketPath)),
      device_(device),
      records_(device, driver, endpoints),
      tcp_(records_, log),
      udp_(records_),
      processes_(loop, [this](pid_t pid) { ProcessEnded(pid); }),
      buffer_(sizeof(Request) + kestrixtap::kMaxDatagram) {}

TapServer::~TapServer() {
  while (!connections_.empty()) DropConnection(connections_.begin()->first);
  listener_.Close();
}

bool TapServer::Listen() {
  if (!page_.Create()) return false;
  page_.SetGeneration(records_.MatchGeneration());
  ClientChanged(device_.HasClient());
  bool injects = udp_.Open();
  listener_ = ListenOnLoop(loop_, socketPath_, SOCK_SEQPACKET, [this] { Accept(); });
  return injects && listener_;
}

void TapServer::ClientChanged(bool open) {
  // The UDP side hears of a new client before the status page shows it to the tapped processes.
  if (open) udp_.ClientOpened();
  page_.SetClientOpen(open);
}

void TapServer::ClientRecord(const RecordHeader& header, const std::uint8_t* payload) {
  udp_.ClientRecord(header, payload);
}

void TapServer::Accept() {
  int fd = accept4(listener_.Fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  ucred peer{};
  socklen_t length = sizeof peer;
  // The pid from SO_PEERCRED is what every later request on this connection is attributed to.
  if (!win32::posix::PeerIsTrusted(fd) || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    close(fd);
    return;
  }
  // The serial tells this connection apart from a later one that reuses the same descriptor.
  connections_[fd] = {peer.pid, nextSerial_++};
  processes_.Watch(peer.pid);
  loop_.Watch(fd, [this, fd](std::uint32_t) { OnReadable(fd); });
}

void TapServer::DropConnection(int fd) {
  loop_.Forget(fd);
  close(fd);
  connections_.erase(fd);
}

void TapServer::OnReadable(int fd) {
  for (;;) {
    auto connection = connections_.find(fd);
    if (connection == connections_.end()) return;
    iovec part{buffer_.data(), buffer_.size()};
    std::vector<int> files;
    bool truncated = false;
    ssize_t got = win32::posix::ReceiveParts(fd, &part, 1, files, truncated);
    // The socket is nonblocking, so the loop ends when no message is left; any other error, or 0
    // at end of stream, falls through and drops the connection.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    int passed = files.empty() ? -1 : files.front();
    // Only the first passed descriptor is kept; extras are closed so they do not leak.
    for (std::size_t i = 1; i < files.size(); ++i) close(files[i]);
    if (got < static_cast<ssize_t>(sizeof(Request)) || truncated) {
      if (passed >= 0) close(passed);
      DropConnection(fd);
      return;
    }
    Request request;
    std::memcpy(&request, buffer_.data(), sizeof request);
    // A Request is 72 packed bytes: a 172-byte message with length 100 is dispatched, one with
    // length 99 drops the connection.
    std::size_t size = static_cast<std::size_t>(got) - sizeof request;
    if (request.length != size) {
      if (passed >= 0) close(passed);
      DropConnection(fd);
      return;
    }
    Dispatch(fd, request, buffer_.data() + sizeof request, size, passed);
  }
}

void TapServer::SendReply(int fd, const TapReply& reply, int passFd) {
  iovec part{const_cast<TapReply*>(&reply), sizeof reply};
  // With MSG_DONTWAIT, a peer that is not reading loses its connection instead of stalling the one
  // thread.
  if (win32::posix::SendParts(fd, &part, 1, passFd >= 0 ? &passFd : nullptr, passFd >= 0 ? 1 : 0, MSG_DONTWAIT) !=
      static_cast<ssize_t>(sizeof reply))
    DropConnection(fd);
}

void TapServer::Dispatch(int fd, const Request& request, const std::uint8_t* data, std::size_t size, int passed) {
  // A copy, since a failed reply erases the entry it would refer to.
  const Connection connection = connections_[fd];
  // Only a datagram's request may bring the program's socket along.
  if (static_cast<Kind>(request.kind) != Kind::kUdpDatagram && passed >= 0) close(passed);
  switch (static_cast<Kind>(request.kind)) {
    case Kind::kHello:
      // The hello's reply carries the page's memory file for the tap to map.
      return SendReply(fd, MakeReply(Verdict::kPass), page_.Fd());
    case Kind::kTcpConnect:
      // The answer may come after the connection has gone, and its descriptor been reused.
      return tcp_.AskConnect(connection.pid, request, [this, fd, serial = connection.serial](const TapReply& reply) {
        auto asker = connections_.find(fd);
        if (asker != connections_.end() && asker->second.serial == serial) SendReply(fd, reply);
      });
    case Kind::kTcpEstablished:
      tcp_.Established(connection.pid, request);
      return SendReply(fd, MakeReply(Verdict::kPass, request.id));
    case Kind::kTcpFailed:
    case Kind::kTcpClosed:
      tcp_.Gone(request.id);
      return SendReply(fd, MakeReply(Verdict::kPass, request.id));
    case Kind::kUdpDatagram: {
      TapReply reply = MakeReply(Verdict::kPass, request.id);
      // Unless TakeDatagram returns true, the passed socket is closed here; the reply is sent
      // either way.
      if (!udp_.TakeDatagram(connection.pid, request, data, size, passed, reply) && passed >= 0) close(passed);
      return SendReply(fd, reply);
    }
    case Kind::kUdpPosted:
      return udp_.PostedDatagram(connection.pid, request, data, size);
    case Kind::kUdpClosed:
      udp_.Gone(request.id);
      return SendReply(fd, MakeReply(Verdict::kPass, request.id));
  }
  // Reached only for an unknown kind, since every case returns.
  DropConnection(fd);
}

void TapServer::ProcessEnded(pid_t pid) {
  tcp_.ProcessEnded(pid);
  udp_.ProcessEnded(pid);
}

}  // namespace kestrixd
