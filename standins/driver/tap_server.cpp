#include "tap_server.h"

#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "address_field.h"
#include "socket_address.h"
#include "win32/posix_ops.h"

namespace kestrixd {

using kestrixtap::Kind;
using TapReply = kestrixtap::Reply;
using kestrixtap::Request;
using kestrixtap::Verdict;

namespace {

int LoopbackSocket(int family) {
  int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_storage address{};
  socklen_t length;
  if (family == AF_INET) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof v4;
  } else {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    length = sizeof v6;
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Where an injected datagram goes: the socket's own address, loopback when it is bound to all.
socklen_t InjectionTarget(const std::uint8_t* local, sockaddr_storage& target) {
  socklen_t length = kestrixtap::FromField(local, target);
  if (target.ss_family == AF_INET) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(target);
    if (v4.sin_addr.s_addr == htonl(INADDR_ANY)) v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  } else if (target.ss_family == AF_INET6) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(target);
    if (IN6_IS_ADDR_UNSPECIFIED(&v6.sin6_addr)) v6.sin6_addr = in6addr_loopback;
  }
  return length;
}

TapReply MakeReply(Verdict verdict, std::uint64_t id = 0) {
  TapReply reply{};
  reply.verdict = static_cast<std::uint32_t>(verdict);
  reply.id = id;
  return reply;
}

}  // namespace

TapServer::TapServer(EventLoop& loop, std::string socketPath, DeviceServer& device, DriverDevice& driver,
                     Endpoints& endpoints, RecordLog& log)
    : loop_(loop),
      socketPath_(std::move(socketPath)),
      device_(device),
      driver_(driver),
      endpoints_(endpoints),
      log_(log),
      buffer_(sizeof(Request) + kestrixtap::kMaxDatagram) {}

TapServer::~TapServer() {
  while (!connections_.empty()) DropConnection(connections_.begin()->first);
  for (auto& [id, socket] : udp_) close(socket.fd);
  for (auto& [pid, process] : processes_)
    if (process.pidfd >= 0) {
      loop_.Forget(process.pidfd);
      close(process.pidfd);
    }
  for (int fd : {listener_, injector4_, injector6_, pageFd_})
    if (fd >= 0) close(fd);
  if (listener_ >= 0) {
    loop_.Forget(listener_);
    unlink(socketPath_.c_str());
  }
  if (page_) munmap(page_, sizeof *page_);
}

bool TapServer::Listen() {
  pageFd_ = memfd_create("kestrix-tap-status", MFD_CLOEXEC);
  if (pageFd_ < 0 || ftruncate(pageFd_, sizeof(kestrixtap::StatusPage)) != 0) return false;
  void* page = mmap(nullptr, sizeof *page_, PROT_READ | PROT_WRITE, MAP_SHARED, pageFd_, 0);
  if (page == MAP_FAILED) return false;
  page_ = static_cast<kestrixtap::StatusPage*>(page);
  page_->version = kestrixtap::kVersion;
  ClientChanged(device_.HasClient());
  injector4_ = LoopbackSocket(AF_INET);
  injector6_ = LoopbackSocket(AF_INET6);  // none on a system without IPv6
  listener_ = win32::posix::ListenPrivate(socketPath_, SOCK_SEQPACKET | SOCK_NONBLOCK);
  if (listener_ < 0 || injector4_ < 0) return false;
  return loop_.Watch(listener_, [this](std::uint32_t) { Accept(); });
}

void TapServer::ClientChanged(bool open) {
  if (open) ++client_;
  if (page_) __atomic_store_n(&page_->clientOpen, open ? 1u : 0u, __ATOMIC_RELEASE);
}

void TapServer::Accept() {
  int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  ucred peer{};
  socklen_t length = sizeof peer;
  if (!win32::posix::PeerIsTrusted(fd) || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    close(fd);
    return;
  }
  connections_[fd] = {peer.pid, nextSerial_++};
  Watch(peer.pid);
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
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    int passed = files.empty() ? -1 : files.front();
    for (std::size_t i = 1; i < files.size(); ++i) close(files[i]);
    if (got < static_cast<ssize_t>(sizeof(Request)) || truncated) {
      if (passed >= 0) close(passed);
      DropConnection(fd);
      return;
    }
    Request request;
    std::memcpy(&request, buffer_.data(), sizeof request);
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
  if (win32::posix::SendParts(fd, &part, 1, passFd >= 0 ? &passFd : nullptr, passFd >= 0 ? 1 : 0, MSG_DONTWAIT) !=
      static_cast<ssize_t>(sizeof reply))
    DropConnection(fd);
}

void TapServer::Dispatch(int fd, const Request& request, const std::uint8_t* data, std::size_t size, int passed) {
  pid_t pid = connections_[fd].pid;
  switch (static_cast<Kind>(request.kind)) {
    case Kind::kHello:
      if (passed >= 0) close(passed);
      return SendReply(fd, MakeReply(Verdict::kPass), pageFd_);
    case Kind::kTcpConnect:
      if (passed >= 0) close(passed);
      return AskConnect(fd, request);
    case Kind::kTcpEstablished:
      if (passed >= 0) close(passed);
      Established(request, pid);
      return SendReply(fd, MakeReply(Verdict::kPass, request.id));
    case Kind::kTcpFailed:
    case Kind::kTcpClosed:
      if (passed >= 0) close(passed);
      TcpGone(request.id);
      return SendReply(fd, MakeReply(Verdict::kPass, request.id));
    case Kind::kUdpDatagram: {
      TapReply reply = MakeReply(Verdict::kPass, request.id);
      if (!TakeDatagram(request, data, size, passed, pid, reply) && passed >= 0) close(passed);
      return SendReply(fd, reply);
    }
    case Kind::kUdpClosed:
      if (passed >= 0) close(passed);
      UdpGone(request.id);
      return SendReply(fd, MakeReply(Verdict::kPass, request.id));
  }
  if (passed >= 0) close(passed);
  DropConnection(fd);
}

bool TapServer::Deliver(std::int32_t code, std::uint64_t id, const void* payload, std::size_t size) {
  std::string error;
  if (!device_.QueueRecord(MakeRecord(code, id, payload, size), error)) return false;
  endpoints_.Learn(code, id);
  return true;
}

// The first matching rule's flags, and whether they ask for the given handling.
bool TapServer::Filtered(std::int32_t protocol, std::uint32_t flag, pid_t pid, const std::uint8_t* local,
                         const std::uint8_t* remote, std::uint32_t& flags) const {
  if (!device_.HasClient()) return false;
  auto processId = static_cast<std::uint32_t>(pid);
  auto match = driver_.Rules().Find({protocol, processId, kOutbound, local, remote, driver_.RulePath(processId)});
  flags = match ? match->flags : 0;
  return (flags & flag) != 0;
}

void TapServer::AskConnect(int fd, const Request& request) {
  pid_t pid = connections_[fd].pid;
  TcpConnInfo info{};
  if (!Filtered(kProtocolTcp, kFlagConnectRequest, pid, request.local, request.remote, info.filteringFlags))
    return SendReply(fd, MakeReply(Verdict::kPass));
  info.processId = static_cast<std::uint32_t>(pid);
  info.direction = kOutbound;
  std::memcpy(info.localAddress, request.local, kAddressSize);
  std::memcpy(info.remoteAddress, request.remote, kAddressSize);
  info.addressFamily = AddressFamily(info.remoteAddress);
  std::uint64_t id = endpoints_.nextTcp++;
  TcpEndpoint endpoint{info, {}};
  std::memcpy(endpoint.bound, info.localAddress, kAddressSize);
  endpoints_.tcp[id] = endpoint;
  if (!Deliver(kTcpConnectRequest, id, &info, sizeof info)) {
    endpoints_.tcp.erase(id);
    return SendReply(fd, MakeReply(Verdict::kPass));
  }
  tcp_[id] = pid;
  processes_[pid].tcp.insert(id);
  std::uint64_t serial = connections_[fd].serial;
  // A client that does not answer in time lets the connection go where it was going.
  log_.WaitAnswer(kTcpConnectRequest, id, std::chrono::milliseconds(driver_.CurrentSettings().tapAnswerMs),
                  [this, fd, serial, id](const nlohmann::json& answer) {
                    auto connection = connections_.find(fd);
                    if (connection == connections_.end() || connection->second.serial != serial) return;
                    TapReply reply = MakeReply(Verdict::kPass, id);
                    auto endpoint = endpoints_.tcp.find(id);
                    if (answer.value("ok", false) && endpoint != endpoints_.tcp.end()) {
                      const TcpConnInfo& answered = endpoint->second.info;
                      reply.verdict = static_cast<std::uint32_t>((answered.filteringFlags & kFlagBlock) ? Verdict::kAbort
                                                                                                      : Verdict::kConnect);
                      std::memcpy(reply.remote, answered.remoteAddress, kAddressSize);
                    }
                    SendReply(fd, reply);
                  });
}

void TapServer::Established(const Request& request, pid_t pid) {
  std::uint64_t id = request.id;  // a copy: a packed field is no place for a reference
  auto endpoint = endpoints_.tcp.find(id);
  if (endpoint == endpoints_.tcp.end() || !tcp_.count(id)) return;
  // The record names the connection as it now stands: the program's own process, the local
  // address the system gave it and where it connects.
  TcpConnInfo& info = endpoint->second.info;
  info.processId = static_cast<std::uint32_t>(pid);
  std::memcpy(info.localAddress, request.local, kAddressSize);
  std::memcpy(info.remoteAddress, request.remote, kAddressSize);
  std::memcpy(endpoint->second.bound, request.local, kAddressSize);
  Deliver(kTcpConnected, id, &info, sizeof info);
}

void TapServer::TcpGone(std::uint64_t id) {
  auto owner = tcp_.find(id);
  if (owner == tcp_.end()) return;
  Deliver(kTcpClosed, id, nullptr, 0);
  endpoints_.tcp.erase(id);
  if (auto process = processes_.find(owner->second); process != processes_.end()) process->second.tcp.erase(id);
  tcp_.erase(owner);
}

bool TapServer::TakeDatagram(const Request& request, const std::uint8_t* data, std::size_t size, int passed, pid_t pid,
                             TapReply& reply) {
  std::uint64_t id = request.id;  // a copy: a packed field is no place for a reference
  auto known = udp_.find(id);
  const std::uint8_t* local = known != udp_.end() ? known->second.local : request.local;
  std::uint32_t flags;
  if (!Filtered(kProtocolUdp, kFlagFilter, pid, local, request.remote, flags)) return false;
  if (known == udp_.end()) {
    if (passed < 0) return false;
    UdpSocket socket{passed, pid, {}, {}, 0};
    std::memcpy(socket.local, request.local, kAddressSize);
    if (getrandom(socket.token, sizeof socket.token, 0) != static_cast<ssize_t>(sizeof socket.token)) return false;
    id = endpoints_.nextUdp++;
    known = udp_.emplace(id, socket).first;
    processes_[pid].udp.insert(id);
  } else if (passed >= 0) {
    close(passed);
  }
  UdpSocket& socket = known->second;
  if (socket.reportedTo != client_) {
    UdpConnInfo info{};
    info.processId = static_cast<std::uint32_t>(socket.pid);
    info.addressFamily = AddressFamily(socket.local);
    std::memcpy(info.localAddress, socket.local, kAddressSize);
    if (!Deliver(kUdpCreated, id, &info, sizeof info)) return true;
    endpoints_.udp[id] = info;
    socket.reportedTo = client_;
  }
  Bytes payload(kDatagramHeaderSize + size, 0);
  std::memcpy(payload.data(), request.remote, kAddressSize);
  std::memcpy(payload.data() + kDatagramHeaderSize, data, size);
  if (!Deliver(kUdpSend, id, payload.data(), payload.size())) return true;
  reply.verdict = static_cast<std::uint32_t>(Verdict::kTaken);
  reply.id = id;
  std::memcpy(reply.token, socket.token, sizeof socket.token);
  return true;
}

void TapServer::UdpGone(std::uint64_t id) {
  auto socket = udp_.find(id);
  if (socket == udp_.end()) return;
  if (socket->second.reportedTo == client_ && device_.HasClient()) Deliver(kUdpClosed, id, nullptr, 0);
  close(socket->second.fd);
  if (auto process = processes_.find(socket->second.pid); process != processes_.end()) process->second.udp.erase(id);
  endpoints_.udp.erase(id);
  udp_.erase(socket);
}

void TapServer::Watch(pid_t pid) {
  Process& process = processes_[pid];
  if (process.pidfd >= 0) return;
  process.pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (process.pidfd >= 0) loop_.Watch(process.pidfd, [this, pid](std::uint32_t) { ProcessEnded(pid); });
}

// A program that ends without closing its sockets has them closed by the system: so too the
// records.
void TapServer::ProcessEnded(pid_t pid) {
  auto found = processes_.find(pid);
  if (found == processes_.end()) return;
  Process process = found->second;
  processes_.erase(found);
  if (process.pidfd >= 0) {
    loop_.Forget(process.pidfd);
    close(process.pidfd);
  }
  for (std::uint64_t id : process.tcp) TcpGone(id);
  for (std::uint64_t id : process.udp) UdpGone(id);
}

void TapServer::ClientRecord(const RecordHeader& header, const std::uint8_t* payload) {
  if (header.code != kUdpSend && header.code != kUdpReceive) return;
  std::uint64_t id = header.endpointId;  // a copy: a packed field is no place for a reference
  auto socket = udp_.find(id);
  if (socket == udp_.end() || header.length < kDatagramHeaderSize) return;
  if (header.code == kUdpSend) return SendOn(socket->second, payload, header.length);
  Inject(socket->second, payload, header.length);
  // Each inbound datagram taken makes room for one more of the client's.
  Deliver(kUdpCanReceive, id, nullptr, 0);
}

namespace {
// The datagram's data, after its address and options.
std::size_t DataOffset(const std::uint8_t* payload, std::size_t size) {
  std::uint32_t optionsLength;
  std::memcpy(&optionsLength, payload + kDatagramOptionsLengthOffset, sizeof optionsLength);
  std::size_t offset = kDatagramHeaderSize + optionsLength;
  return offset <= size ? offset : size;
}
}  // namespace

void TapServer::SendOn(const UdpSocket& socket, const std::uint8_t* payload, std::size_t size) {
  sockaddr_storage destination;
  socklen_t length = kestrixtap::FromField(payload, destination);
  if (length == 0) return;
  std::size_t offset = DataOffset(payload, size);
  // Like the network, the program's socket may drop what it cannot take.
  sendto(socket.fd, payload + offset, size - offset, MSG_DONTWAIT | MSG_NOSIGNAL,
         reinterpret_cast<sockaddr*>(&destination), length);
}

void TapServer::Inject(const UdpSocket& socket, const std::uint8_t* payload, std::size_t size) {
  sockaddr_storage target;
  socklen_t length = InjectionTarget(socket.local, target);
  int injector = target.ss_family == AF_INET6 ? injector6_ : injector4_;
  if (length == 0 || injector < 0) return;
  std::size_t offset = DataOffset(payload, size);
  iovec parts[3] = {{const_cast<std::uint8_t*>(socket.token), kestrixtap::kTokenSize},
                    {const_cast<std::uint8_t*>(payload), kAddressSize},
                    {const_cast<std::uint8_t*>(payload + offset), size - offset}};
  msghdr message{};
  message.msg_name = &target;
  message.msg_namelen = length;
  message.msg_iov = parts;
  message.msg_iovlen = 3;
  sendmsg(injector, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace kestrixd
