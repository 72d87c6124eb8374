#include "tap_link.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "real_calls.h"

namespace kestrixtap {
namespace {

constexpr std::int64_t kRetryAfterMs = 1000;
constexpr int kHelloTimeoutMs = 2000;

std::int64_t NowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool PeerTrusted(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
  return peer.uid == geteuid() || peer.uid == 0;
}

// Waits for the reply and reads it with the descriptor that may come along.
bool ReadReply(int fd, Reply& reply, int timeoutMs, int* passedFd) {
  pollfd waiting{fd, POLLIN, 0};
  int ready;
  do ready = poll(&waiting, 1, timeoutMs);
  while (ready < 0 && errno == EINTR);
  if (ready != 1) return false;
  iovec part{&reply, sizeof reply};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do got = Real().recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
  while (got < 0 && errno == EINTR);
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  int received = -1;
  if (header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS)
    std::memcpy(&received, CMSG_DATA(header), sizeof received);
  if (passedFd)
    *passedFd = received;
  else if (received >= 0)
    Real().close(received);
  return got == static_cast<ssize_t>(sizeof reply);
}

bool WaitForRoom(int fd, int timeoutMs) {
  pollfd waiting{fd, POLLOUT, 0};
  int ready;
  do ready = poll(&waiting, 1, timeoutMs);
  while (ready < 0 && errno == EINTR);
  return ready == 1 && (waiting.revents & POLLOUT);
}

// Sends the request with the data parts after it, and the socket to pass when passFd >= 0. A
// connection full of requests kestrixd has not read yet (posted ones) is waited on, as a socket
// whose send buffer is full holds its sender, for timeoutMs at most.
bool SendRequest(int fd, const Request& request, const iovec* data, int dataParts, int passFd, int timeoutMs) {
  iovec parts[1 + 64];
  if (dataParts > 64) dataParts = 64;
  parts[0] = {const_cast<Request*>(&request), sizeof request};
  for (int i = 0; i < dataParts; ++i) parts[1 + i] = data[i];
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = static_cast<std::size_t>(1 + dataParts);
  if (passFd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &passFd, sizeof passFd);
  }
  for (bool waited = false;; waited = true) {
    ssize_t sent;
    do sent = Real().sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    if (sent >= 0) return true;
    if ((errno != EAGAIN && errno != EWOULDBLOCK) || waited || !WaitForRoom(fd, timeoutMs)) return false;
  }
}

}  // namespace

TapLink& TapLink::Instance() {
  static TapLink link;
  return link;
}

TapLink::TapLink() {
  for (auto& fd : idle_) fd.store(-1);
  const char* path = std::getenv(kSocketVariable);
  if (path && std::strlen(path) < sizeof path_) std::strcpy(path_, path);
  owner_.store(static_cast<int>(getpid()));
}

void TapLink::ForgetIfInherited() {
  int self = static_cast<int>(getpid());
  int owner = owner_.load(std::memory_order_relaxed);
  if (owner == self || !owner_.compare_exchange_strong(owner, self)) return;
  // A child of a fork: the connections are the parent's and must not be shared; the page stays
  // valid, but this process says hello again to be known by its own process id.
  for (auto& idle : idle_) {
    int fd = idle.exchange(-1);
    if (fd >= 0) Real().close(fd);
  }
  state_.store(0);
  retryAtMs_.store(0);
}

int TapLink::Connect() const {
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path_, sizeof path_);
  if (Real().connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !PeerTrusted(fd)) {
    Real().close(fd);
    return -1;
  }
  return fd;
}

bool TapLink::SayHello() {
  int fd = Connect();
  if (fd < 0) return false;
  Request hello{};
  hello.kind = static_cast<std::uint32_t>(Kind::kHello);
  Reply reply{};
  int pageFd = -1;
  bool said = Real().send(fd, &hello, sizeof hello, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof hello) &&
              ReadReply(fd, reply, kHelloTimeoutMs, &pageFd) && pageFd >= 0;
  void* page = said ? mmap(nullptr, sizeof(StatusPage), PROT_READ, MAP_SHARED, pageFd, 0) : MAP_FAILED;
  if (pageFd >= 0) Real().close(pageFd);
  if (page == MAP_FAILED || static_cast<const StatusPage*>(page)->version != kVersion) {
    if (page != MAP_FAILED) munmap(page, sizeof(StatusPage));
    Real().close(fd);
    return false;
  }
  // An earlier page is left mapped: another thread may still be looking at it.
  page_.store(static_cast<const StatusPage*>(page), std::memory_order_release);
  hellos_.fetch_add(1, std::memory_order_release);
  ReturnConnection(fd);
  return true;
}

bool TapLink::Up() {
  ForgetIfInherited();
  int state = state_.load(std::memory_order_acquire);
  // Threads that come while another says hello wait for its outcome, so that the first calls of
  // a program's threads are not let through untapped.
  for (std::int64_t until = NowMs() + kHelloTimeoutMs + 100; state == 1 && NowMs() < until;) {
    timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
    state = state_.load(std::memory_order_acquire);
  }
  if (state == 2) return true;
  if (state == 1 || NowMs() < retryAtMs_.load(std::memory_order_relaxed)) return false;
  if (!state_.compare_exchange_strong(state, 1)) return false;
  bool up = SayHello();
  if (!up) retryAtMs_.store(NowMs() + kRetryAfterMs);
  state_.store(up ? 2 : 0, std::memory_order_release);
  return up;
}

bool TapLink::ClientOpen() {
  if (!Configured() || !Up()) return false;
  const StatusPage* page = page_.load(std::memory_order_acquire);
  return page && __atomic_load_n(&page->clientOpen, __ATOMIC_RELAXED) != 0;
}

std::uint32_t TapLink::Generation() const {
  const StatusPage* page = page_.load(std::memory_order_acquire);
  return page ? __atomic_load_n(&page->generation, __ATOMIC_ACQUIRE) : 0;
}

int TapLink::TakeConnection() {
  for (auto& idle : idle_) {
    int fd = idle.exchange(-1, std::memory_order_acquire);
    if (fd >= 0) return fd;
  }
  return Connect();
}

void TapLink::ReturnConnection(int fd) {
  for (auto& idle : idle_) {
    int none = -1;
    if (idle.compare_exchange_strong(none, fd, std::memory_order_release)) return;
  }
  Real().close(fd);
}

void TapLink::Down() {
  retryAtMs_.store(NowMs() + kRetryAfterMs);
  state_.store(0, std::memory_order_release);
}

bool TapLink::Exchange(const Request& request, const iovec* data, int dataParts, int passFd, Reply& reply,
                       int timeoutMs) {
  return Carry(request, data, dataParts, passFd, timeoutMs, &reply);
}

bool TapLink::Post(const Request& request, const iovec* data, int dataParts, int timeoutMs) {
  return Carry(request, data, dataParts, -1, timeoutMs, nullptr);
}

bool TapLink::Carry(const Request& request, const iovec* data, int dataParts, int passFd, int timeoutMs,
                    Reply* reply) {
  if (!Up()) return false;
  int fd = TakeConnection();
  if (fd < 0) {
    Down();
    return false;
  }
  if (!SendRequest(fd, request, data, dataParts, passFd, timeoutMs) ||
      (reply && !ReadReply(fd, *reply, timeoutMs, nullptr))) {
    // A late reply would answer the next exchange on this connection: it goes.
    Real().close(fd);
    Down();
    return false;
  }
  ReturnConnection(fd);
  return true;
}

}  // namespace kestrixtap
