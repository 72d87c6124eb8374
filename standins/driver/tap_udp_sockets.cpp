#include "tap_udp_sockets.h"

#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "address_field.h"
#include "socket_address.h"

namespace kestrixd {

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

// How many of a socket's datagrams wait for the client at most. The program does not wait for
// the client, so a client that falls behind a flood would otherwise have the datagrams wait
// seconds; beyond this they are dropped, as a network's full queue drops them, and what the client
// gets is at most this far behind the program.
constexpr std::size_t kHeldPerSocket = 256;

// Sends the data from the socket to the address field, without waiting: like the network, the
// socket may drop what it cannot take.
void SendFrom(int fd, const std::uint8_t* address, const std::uint8_t* data, std::size_t size) {
  sockaddr_storage destination;
  socklen_t length = kestrixtap::FromField(address, destination);
  if (length == 0) return;
  sendto(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&destination), length);
}

// The datagram's data, after its address and options.
std::size_t DataOffset(const std::uint8_t* payload, std::size_t size) {
  std::uint32_t optionsLength;
  std::memcpy(&optionsLength, payload + kDatagramOptionsLengthOffset, sizeof optionsLength);
  std::size_t offset = kDatagramHeaderSize + optionsLength;
  return offset <= size ? offset : size;
}

}  // namespace

TapUdpSockets::~TapUdpSockets() {
  for (auto& [id, socket] : sockets_) close(socket.fd);
  for (int fd : {injector4_, injector6_})
    if (fd >= 0) close(fd);
}

bool TapUdpSockets::Open() {
  injector4_ = LoopbackSocket(AF_INET);
  injector6_ = LoopbackSocket(AF_INET6);  // none on a system without IPv6
  return injector4_ >= 0;
}

bool TapUdpSockets::TakeDatagram(pid_t pid, const kestrixtap::Request& request, const std::uint8_t* data,
                                 std::size_t size, int passed, kestrixtap::Reply& reply) {
  std::uint64_t id = request.id;  // a copy: a packed field is no place for a reference
  auto known = sockets_.find(id);
  const std::uint8_t* local = known != sockets_.end() ? known->second.local : request.local;
  std::uint32_t flags;
  if (!records_.Filtered(kProtocolUdp, kFlagFilter, pid, local, request.remote, flags)) {
    if (records_.HasClient()) reply.passGeneration = records_.MatchGeneration();
    return false;
  }
  if (known == sockets_.end()) {
    if (passed < 0) return false;
    UdpSocket socket{passed, pid, {}, {}, 0};
    std::memcpy(socket.local, request.local, kAddressSize);
    if (getrandom(socket.token, sizeof socket.token, 0) != static_cast<ssize_t>(sizeof socket.token)) return false;
    id = records_.Known().nextUdp++;
    known = sockets_.emplace(id, socket).first;
  } else if (passed >= 0) {
    close(passed);
  }
  UdpSocket& socket = known->second;
  if (!Report(id, socket, request.remote, data, size)) return true;
  reply.verdict = static_cast<std::uint32_t>(Verdict::kTaken);
  reply.id = id;
  std::memcpy(reply.token, socket.token, sizeof socket.token);
  return true;
}

void TapUdpSockets::PostedDatagram(pid_t pid, const kestrixtap::Request& request, const std::uint8_t* data,
                                   std::size_t size) {
  std::uint64_t id = request.id;  // a copy: a packed field is no place for a reference
  auto known = sockets_.find(id);
  // A socket closed meanwhile: nothing left to send it from.
  if (known == sockets_.end()) return;
  UdpSocket& socket = known->second;
  std::uint32_t flags;
  if (records_.Filtered(kProtocolUdp, kFlagFilter, pid, socket.local, request.remote, flags) &&
      Report(id, socket, request.remote, data, size))
    return;
  SendFrom(socket.fd, request.remote, data, size);
}

bool TapUdpSockets::Report(std::uint64_t id, UdpSocket& socket, const std::uint8_t* remote, const std::uint8_t* data,
                           std::size_t size) {
  if (socket.reportedTo != client_) {
    UdpConnInfo info{};
    info.processId = static_cast<std::uint32_t>(socket.pid);
    info.addressFamily = AddressFamily(socket.local);
    std::memcpy(info.localAddress, socket.local, kAddressSize);
    if (!records_.Deliver(kUdpCreated, id, &info, sizeof info)) return false;
    records_.Known().udp[id] = info;
    socket.reportedTo = client_;
  }
  if (socket.held >= kHeldPerSocket) return true;  // dropped: taken all the same
  Bytes payload(kDatagramHeaderSize + size, 0);
  std::memcpy(payload.data(), remote, kAddressSize);
  std::memcpy(payload.data() + kDatagramHeaderSize, data, size);
  if (!records_.Deliver(kUdpSend, id, payload.data(), payload.size())) return false;
  ++socket.held;
  return true;
}

void TapUdpSockets::ClientOpened() {
  ++client_;
  for (auto& [id, socket] : sockets_) socket.held = 0;
}

void TapUdpSockets::Delivered(const RecordHeader& header) {
  if (header.code != kUdpSend) return;
  auto socket = sockets_.find(std::uint64_t{header.endpointId});
  if (socket != sockets_.end() && socket->second.held > 0) --socket->second.held;
}

void TapUdpSockets::Gone(std::uint64_t id) {
  auto socket = sockets_.find(id);
  if (socket == sockets_.end()) return;
  if (socket->second.reportedTo == client_ && records_.HasClient()) records_.Deliver(kUdpClosed, id, nullptr, 0);
  close(socket->second.fd);
  records_.Known().udp.erase(id);
  sockets_.erase(socket);
}

void TapUdpSockets::ProcessEnded(pid_t pid) {
  std::vector<std::uint64_t> ended;
  for (const auto& [id, socket] : sockets_)
    if (socket.pid == pid) ended.push_back(id);
  for (std::uint64_t id : ended) Gone(id);
}

void TapUdpSockets::ClientRecord(const RecordHeader& header, const std::uint8_t* payload) {
  if (header.code != kUdpSend && header.code != kUdpReceive) return;
  std::uint64_t id = header.endpointId;  // a copy: a packed field is no place for a reference
  auto socket = sockets_.find(id);
  if (socket == sockets_.end() || header.length < kDatagramHeaderSize) return;
  if (header.code == kUdpSend) return SendOn(socket->second, payload, header.length);
  Inject(socket->second, payload, header.length);
  // Injected at once, the datagram leaves the endpoint's one slot free again: one record 12 per
  // datagram taken tells the client so.
  records_.Deliver(kUdpCanReceive, id, nullptr, 0);
}

void TapUdpSockets::SendOn(const UdpSocket& socket, const std::uint8_t* payload, std::size_t size) {
  std::size_t offset = DataOffset(payload, size);
  SendFrom(socket.fd, payload, payload + offset, size - offset);
}

void TapUdpSockets::Inject(const UdpSocket& socket, const std::uint8_t* payload, std::size_t size) {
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
