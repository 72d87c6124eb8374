/*
 * Implements loopback::Peer over plain POSIX sockets on the loopback address. The factories turn
 * the Windows family numbers into native ones, then make the socket and bind or connect it. On
 * failure they keep the errno of the first failing step and return the Peer by value with a
 * descriptor of -1. Each Peer owns its descriptor: a move hands it over and leaves -1 behind, and
 * the destructor or Reset closes it.
 */
#include "loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace loopback {
namespace {

// Zeroes the whole storage, fills in the loopback address and the port in network byte order, and
// returns the length of the filled structure. Any family other than kFamilyInet6 is taken as IPv4.
socklen_t Loopback(int family, std::uint16_t port, sockaddr_storage& storage) {
  std::memset(&storage, 0, sizeof storage);
  if (family == kFamilyInet6) {
    auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
    address->sin6_family = AF_INET6;
    address->sin6_port = htons(port);
    address->sin6_addr = in6addr_loopback;
    return sizeof *address;
  }
  auto* address = reinterpret_cast<sockaddr_in*>(&storage);
  address->sin_family = AF_INET;
  address->sin_port = htons(port);
  address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sizeof *address;
}

int NativeFamily(int family) { return family == kFamilyInet6 ? AF_INET6 : AF_INET; }

// Picks the port by the stored family; zeroed storage reads as IPv4 and gives port 0.
std::uint16_t PortOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

}  // namespace

Peer Peer::Connect(int family, std::uint16_t port) { return ConnectFrom(family, port, 0); }

Peer Peer::ConnectFrom(int family, std::uint16_t port, std::uint16_t localPort) {
  int fd = socket(NativeFamily(family), SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage address, local;
  socklen_t length = Loopback(family, port, address);
  socklen_t localLength = Loopback(family, localPort, local);
  // error keeps the errno of whichever step fails first (socket, bind or connect); once fd is -1
  // the later steps are skipped.
  int error = fd < 0 ? errno : 0;
  // Binds only for a nonzero local port; with 0 the system picks one at connect.
  if (fd >= 0 && localPort != 0 && bind(fd, reinterpret_cast<sockaddr*>(&local), localLength) != 0) {
    error = errno;
    close(fd);
    fd = -1;
  }
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    error = errno;
    close(fd);
    fd = -1;
  }
  return Peer(fd, family, error);
}

Peer Peer::Datagram(int family) {
  int fd = socket(NativeFamily(family), SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_storage address;
  socklen_t length = Loopback(family, 0, address);
  int error = fd < 0 ? errno : 0;
  // Port 0 lets the system choose; LocalPort reports its choice.
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    error = errno;
    close(fd);
    fd = -1;
  }
  return Peer(fd, family, error);
}

// The source is left holding -1 so its destructor closes nothing.
Peer::Peer(Peer&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), family_(other.family_), error_(other.error_) {}

// The self check keeps a self-move from closing the descriptor it is about to keep.
Peer& Peer::operator=(Peer&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    family_ = other.family_;
    error_ = other.error_;
  }
  return *this;
}

Peer::~Peer() {
  if (fd_ >= 0) close(fd_);
}

std::uint16_t Peer::LocalPort() const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // The result of getsockname is not checked; if the call fails, the zeroed storage gives port 0.
  getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  return PortOf(address);
}

bool Peer::SendAll(const void* data, std::size_t length) {
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    // MSG_NOSIGNAL makes a send on a closed connection return an error instead of raising SIGPIPE;
    // partial sends advance and loop, and interrupted ones retry.
    ssize_t sent = send(fd_, bytes, length, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes += sent;
    length -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool Peer::ReceiveExact(void* data, std::size_t length) {
  char* bytes = static_cast<char*>(data);
  while (length > 0) {
    ssize_t received = recv(fd_, bytes, length, 0);
    if (received < 0 && errno == EINTR) continue;
    // 0 means end of stream, which counts as failure while bytes are still owed.
    if (received <= 0) return false;
    bytes += received;
    length -= static_cast<std::size_t>(received);
  }
  return true;
}

// Appends to data without clearing it first; true only on an orderly end of stream.
bool Peer::ReceiveToEnd(std::string& data) {
  char chunk[65536];
  for (;;) {
    ssize_t received = recv(fd_, chunk, sizeof chunk, 0);
    if (received < 0 && errno == EINTR) continue;
    if (received < 0) return false;
    if (received == 0) return true;
    data.append(chunk, static_cast<std::size_t>(received));
  }
}

void Peer::SetTimeout(int seconds) {
  timeval limit{seconds, 0};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  // After these expire, recv and send fail, which ends the loops above with false.
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

void Peer::ShutdownSend() { shutdown(fd_, SHUT_WR); }

bool Peer::EndAcknowledged() const {
  tcp_info info{};
  socklen_t length = sizeof info;
  // FIN_WAIT2 comes only after the other end has acknowledged the FIN that ShutdownSend sends.
  return getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state == TCP_FIN_WAIT2;
}

void Peer::Reset() {
  // Linger on with a zero timeout makes close send a reset; fd_ becomes -1 so the destructor does
  // not close it again.
  linger option{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &option, sizeof option);
  close(fd_);
  fd_ = -1;
}

bool Peer::SendTo(const void* data, std::size_t length, std::uint16_t port) {
  sockaddr_storage address;
  socklen_t addressLength = Loopback(family_, port, address);
  // True only when the whole datagram went out in one call.
  return sendto(fd_, data, length, 0, reinterpret_cast<sockaddr*>(&address), addressLength) ==
         static_cast<ssize_t>(length);
}

long Peer::ReceiveFrom(void* data, std::size_t capacity, std::uint16_t& fromPort) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  ssize_t received = recvfrom(fd_, data, capacity, 0, reinterpret_cast<sockaddr*>(&address), &length);
  // fromPort is set even when recvfrom fails; the zeroed storage then gives 0.
  fromPort = PortOf(address);
  return static_cast<long>(received);
}

}  // namespace loopback
