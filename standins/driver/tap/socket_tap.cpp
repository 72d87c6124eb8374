#include "socket_tap.h"

#include <errno.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>

#include "address_field.h"
#include "buffer_list.h"
#include "native_address.h"
#include "real_calls.h"
#include "socket_slots.h"
#include "tap_link.h"

namespace kestrixtap {
namespace {

// kestrixd waits a few seconds for the client's answer to a connect; the tap waits longer, so
// that the answer, or kestrixd's word that none came, always arrives first.
constexpr int kConnectWaitMs = 10000;
constexpr int kExchangeWaitMs = 3000;

// Restores the program's errno when the tap's own calls are over.
class KeptErrno {
 public:
  KeptErrno() : saved_(errno) {}
  void Restore() const { errno = saved_; }

 private:
  int saved_;
};

std::uint32_t MarksOf(int fd) { return SocketSlots::Instance().Marks(fd); }

bool Cookie(int fd, std::uint64_t& cookie) {
  socklen_t length = sizeof cookie;
  return getsockopt(fd, SOL_SOCKET, SO_COOKIE, &cookie, &length) == 0;
}

int IntOption(int fd, int option) {
  int value = -1;
  socklen_t length = sizeof value;
  if (getsockopt(fd, SOL_SOCKET, option, &value, &length) != 0) return -1;
  return value;
}

// The tap's entry for the socket at fd now; a new one when the descriptor's socket changed.
// False for a descriptor the table has no room for: the system alone has such a socket.
bool LookUp(int fd, SocketEntry& entry) {
  if (!SocketSlots::Instance().Holds(fd)) return false;
  std::uint64_t cookie;
  if (!Cookie(fd, cookie)) return false;
  if (SocketSlots::Instance().Get(fd, entry) && entry.cookie == cookie) return true;
  entry = SocketEntry{};
  entry.cookie = cookie;
  int domain = IntOption(fd, SO_DOMAIN), type = IntOption(fd, SO_TYPE), protocol = IntOption(fd, SO_PROTOCOL);
  bool inet = domain == AF_INET || domain == AF_INET6;
  if (inet && type == SOCK_STREAM && protocol == IPPROTO_TCP)
    entry.kind = SocketKind::kTcp;
  else if (inet && type == SOCK_DGRAM && protocol == IPPROTO_UDP)
    entry.kind = SocketKind::kUdp;
  else
    entry.kind = SocketKind::kOther;
  SocketSlots::Instance().Set(fd, entry);
  return true;
}

// The entry of a socket the slot's marks name, when the socket at fd is still the one it was
// learnt for.
bool Current(int fd, SocketEntry& entry) {
  KeptErrno kept;
  bool current = SocketSlots::Instance().Get(fd, entry) && LookUp(fd, entry) && entry.kind != SocketKind::kOther;
  kept.Restore();
  return current;
}

Request MakeRequest(Kind kind, std::uint64_t id) {
  Request request{};
  request.kind = static_cast<std::uint32_t>(kind);
  request.id = id;
  return request;
}

void TellConnectOutcome(std::uint64_t id, int fd, const std::uint8_t (&target)[kAddressSize], bool underWay) {
  Request request = MakeRequest(underWay ? Kind::kTcpEstablished : Kind::kTcpFailed, id);
  sockaddr_storage local{};
  socklen_t localLength = sizeof local;
  if (Real().getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0)
    ToField(reinterpret_cast<sockaddr*>(&local), localLength, request.local);
  std::memcpy(request.remote, target, kAddressSize);
  Reply reply;
  TapLink::Instance().Exchange(request, nullptr, 0, -1, reply, kExchangeWaitMs);
}

bool TcpConnect(int fd, SocketEntry& entry, const sockaddr* address, socklen_t length, int& result,
                const KeptErrno& kept) {
  // A second connect on the same socket (asking whether a non-blocking one is done) goes where
  // the first went, without asking again.
  if (entry.hasPeer) {
    sockaddr_storage peer;
    socklen_t peerLength = FromField(entry.peer, peer);
    kept.Restore();
    result = Real().connect(fd, reinterpret_cast<sockaddr*>(&peer), peerLength);
    return true;
  }
  Request request = MakeRequest(Kind::kTcpConnect, 0);
  sockaddr_storage local;
  socklen_t localLength;
  if (!LocalAddress(fd, local, localLength) || !ToField(reinterpret_cast<sockaddr*>(&local), localLength, request.local) ||
      !ToField(address, length, request.remote))
    return false;
  Reply reply{};
  if (!TapLink::Instance().Exchange(request, nullptr, 0, -1, reply, kConnectWaitMs)) return false;
  Verdict verdict = static_cast<Verdict>(reply.verdict);
  if (verdict == Verdict::kAbort) {
    errno = ECONNABORTED;
    result = -1;
    return true;
  }
  sockaddr_storage asked, target;
  FromField(request.remote, asked);
  socklen_t targetLength = verdict == Verdict::kConnect ? FromField(reply.remote, target) : 0;
  if (targetLength == 0) targetLength = FromField(request.remote, target);
  entry.id = reply.id;
  entry.owner = static_cast<int>(getpid());
  entry.hasPeer = true;
  ToField(reinterpret_cast<sockaddr*>(&target), targetLength, entry.peer);
  std::memcpy(entry.asked, request.remote, kAddressSize);
  // The program is not to notice where its connection went: getpeername names what it asked
  // for, getsockname the address the system would have given it there.
  entry.redirected = !SameEndpoint(target, asked);
  if (entry.redirected && Unspecified(local)) RouteSource(address, length, PortOf(local), entry.shownLocal);
  SocketSlots::Instance().Set(fd, entry);
  kept.Restore();
  result = Real().connect(fd, reinterpret_cast<sockaddr*>(&target), targetLength);
  int outcome = errno;
  if (reply.id != 0) TellConnectOutcome(reply.id, fd, entry.peer, result == 0 || outcome == EINPROGRESS || outcome == EINTR);
  if (result == 0)
    kept.Restore();
  else
    errno = outcome;
  return true;
}

// A UDP "connect" while the tap is at work: the kernel would drop every datagram that does not
// come from the peer, the injected ones too, so the tap keeps the peer itself.
bool UdpConnect(int fd, SocketEntry& entry, const sockaddr* address, socklen_t length, int& result,
                const KeptErrno& kept) {
  std::uint8_t local[kAddressSize];
  // An address too short for its family is the kernel's to refuse.
  if (!LocalField(fd, local) || !ToField(address, length, entry.peer)) return false;
  entry.hasPeer = true;
  SocketSlots::Instance().Set(fd, entry);
  kept.Restore();
  result = 0;
  return true;
}

// Whether kestrixd's rules let this socket's datagrams to that destination pass, as far as the
// tap knows without asking: a program's sends that no rule takes (a relay's, say) then wait for
// nobody.
bool PassesUnasked(const SocketEntry& entry, const std::uint8_t (&remote)[kAddressSize]) {
  return entry.passedGeneration != 0 && entry.passedGeneration == TapLink::Instance().Generation() &&
         entry.passedBy == static_cast<std::int32_t>(getpid()) && std::memcmp(entry.passedTo, remote, kAddressSize) == 0;
}

void RememberPass(int fd, SocketEntry& entry, const Request& request, std::uint32_t generation) {
  entry.passedGeneration = generation;
  entry.passedBy = static_cast<std::int32_t>(getpid());
  std::memcpy(entry.passedTo, request.remote, kAddressSize);
  SocketSlots::Instance().Set(fd, entry);
}

// Hands the datagram to kestrixd; true when it took it.
bool HandOver(int fd, SocketEntry& entry, const msghdr* message, const sockaddr* destination,
              socklen_t destinationLength, std::size_t total) {
  if (total > kMaxDatagram || message->msg_iovlen > 64) return false;
  TapLink& link = TapLink::Instance();
  // kestrixd has the socket for this process under the link it has now: as a filter driver holds
  // a packet without holding up its sender, the program waits for no answer, and kestrixd sends
  // what no rule takes itself. A child's datagrams on an inherited socket, and a socket learnt
  // from a kestrixd that has gone since, are asked about: kestrixd may not know them.
  const bool posted = entry.id != 0 && entry.owner == static_cast<int>(getpid()) && entry.ownerHello == link.Hellos();
  Request request = MakeRequest(posted ? Kind::kUdpPosted : Kind::kUdpDatagram, entry.id);
  request.length = static_cast<std::uint32_t>(total);
  if (!ToField(destination, destinationLength, request.remote) || PassesUnasked(entry, request.remote)) return false;
  if (posted) return link.Post(request, message->msg_iov, static_cast<int>(message->msg_iovlen), kExchangeWaitMs);
  if (entry.id == 0 && !LocalField(fd, request.local)) return false;
  Reply reply{};
  if (!link.Exchange(request, message->msg_iov, static_cast<int>(message->msg_iovlen), entry.id == 0 ? fd : -1, reply,
                     kExchangeWaitMs))
    return false;
  if (static_cast<Verdict>(reply.verdict) != Verdict::kTaken) {
    if (reply.passGeneration != 0) RememberPass(fd, entry, request, reply.passGeneration);
    return false;
  }
  if (entry.id != reply.id) {
    entry.id = reply.id;
    entry.owner = static_cast<int>(getpid());
    entry.hasToken = true;
    std::memcpy(entry.token, reply.token, kTokenSize);
  }
  if (entry.owner == static_cast<int>(getpid())) entry.ownerHello = link.Hellos();
  SocketSlots::Instance().Set(fd, entry);
  return true;
}

// The socket's entry when the tap keeps something for it as a UDP socket: the slot says so
// without a system call, and the socket's cookie confirms it is still the same socket.
bool KeptUdp(int fd, SocketEntry& entry) {
  return (MarksOf(fd) & kDatagrams) && SocketSlots::Instance().Get(fd, entry) && entry.kind == SocketKind::kUdp &&
         (entry.hasToken || entry.hasPeer) && LookUp(fd, entry) && entry.kind == SocketKind::kUdp;
}

// A UDP socket the tap "connected": the peer it keeps, errno as it was.
bool KeptPeer(int fd, SocketEntry& entry) {
  if (!(MarksOf(fd) & kDatagrams)) return false;
  KeptErrno kept;
  bool keptPeer = KeptUdp(fd, entry) && entry.hasPeer;
  kept.Restore();
  return keptPeer;
}

// Calls getpeername or getsockname as the program made it, so that its errors are the system's,
// and puts the address the program is to see in place of the system's.
int NameInstead(int (*call)(int, sockaddr*, socklen_t*), int fd, sockaddr* address, socklen_t* length,
                const std::uint8_t (&shown)[kAddressSize]) {
  socklen_t room = length ? *length : 0;
  int result = call(fd, address, length);
  if (result != 0) return result;
  sockaddr_storage native;
  socklen_t nativeLength = FromField(shown, native);
  // Without a buffer the call only tells the length, as the system's would.
  *length = address ? room : nativeLength;
  CopyOut(native, nativeLength, address, length);
  return 0;
}

}  // namespace

bool TapConnect(int fd, const sockaddr* address, socklen_t length, int& result) {
  KeptErrno kept;
  SocketEntry entry;
  if (address && length >= static_cast<socklen_t>(sizeof(sa_family_t)) && address->sa_family == AF_UNSPEC) {
    // Dissolving the association forgets the kept peer; the kernel's part goes on as it stands.
    if ((MarksOf(fd) & kDatagrams) && SocketSlots::Instance().Get(fd, entry) && entry.kind == SocketKind::kUdp &&
        entry.hasPeer) {
      entry.hasPeer = false;
      SocketSlots::Instance().Set(fd, entry);
    }
    return false;
  }
  bool handled = Inet(address, length) && TapLink::Instance().ClientOpen() && LookUp(fd, entry) &&
                 (entry.kind == SocketKind::kTcp ? TcpConnect(fd, entry, address, length, result, kept)
                  : entry.kind == SocketKind::kUdp ? UdpConnect(fd, entry, address, length, result, kept)
                                                   : false);
  if (!handled) kept.Restore();
  return handled;
}

bool TapSend(int fd, const msghdr* message, int flags, ssize_t& result) {
  // Without a destination only a socket the tap "connected" has one: the others' sends (a TCP
  // stream's, say) are no business of the tap's and cost it one look at the slot.
  bool named = message->msg_name != nullptr;
  if (!named && !(MarksOf(fd) & kDatagrams)) return false;
  KeptErrno kept;
  bool clientOpen = TapLink::Instance().ClientOpen();
  SocketEntry entry;
  if (!(clientOpen && named ? LookUp(fd, entry) : KeptUdp(fd, entry)) || entry.kind != SocketKind::kUdp) {
    kept.Restore();
    return false;
  }
  sockaddr_storage peer;
  auto* destination = static_cast<const sockaddr*>(message->msg_name);
  socklen_t destinationLength = message->msg_namelen;
  if (!destination && entry.hasPeer) {
    destinationLength = FromField(entry.peer, peer);
    destination = reinterpret_cast<const sockaddr*>(&peer);
  }
  if (!Inet(destination, destinationLength)) {
    kept.Restore();
    return false;
  }
  std::size_t total = TotalLength(message);
  if (clientOpen && HandOver(fd, entry, message, destination, destinationLength, total)) {
    kept.Restore();
    result = static_cast<ssize_t>(total);
    return true;
  }
  kept.Restore();
  if (message->msg_name) return false;
  // Sent as it would have been on a connected socket: to the peer the tap keeps.
  msghdr toPeer = *message;
  toPeer.msg_name = &peer;
  toPeer.msg_namelen = destinationLength;
  result = Real().sendmsg(fd, &toPeer, flags);
  return true;
}

bool TapReceive(int fd, msghdr* message, int flags, ssize_t& result) {
  if (!(MarksOf(fd) & kDatagrams)) return false;
  KeptErrno kept;
  SocketEntry entry;
  if (!KeptUdp(fd, entry) || message->msg_iovlen > 64) {
    kept.Restore();
    return false;
  }
  kept.Restore();
  sockaddr_storage peer{};
  if (entry.hasPeer) FromField(entry.peer, peer);
  std::uint8_t header[kInjectedHeaderSize];
  iovec parts[1 + 64];
  parts[0] = {header, sizeof header};
  for (std::size_t i = 0; i < message->msg_iovlen; ++i) parts[1 + i] = message->msg_iov[i];
  for (;;) {
    sockaddr_storage source{};
    msghdr own = *message;
    own.msg_iov = parts;
    own.msg_iovlen = message->msg_iovlen + 1;
    own.msg_name = &source;
    own.msg_namelen = sizeof source;
    ssize_t got = Real().recvmsg(fd, &own, flags);
    if (got < 0) {
      result = got;
      return true;
    }
    std::size_t room = TotalLength(message);
    std::size_t received = static_cast<std::size_t>(got);
    std::size_t stored = received < sizeof header + room ? received : sizeof header + room;
    socklen_t sourceLength = own.msg_namelen;
    bool injected = entry.hasToken && stored >= sizeof header && std::memcmp(header, entry.token, kTokenSize) == 0;
    ssize_t length;
    if (injected) {
      sourceLength = FromField(header + kTokenSize, source);
      length = got - static_cast<ssize_t>(sizeof header);
    } else {
      PutBackInOrder(header, stored < sizeof header ? stored : sizeof header, message, stored);
      bool truncated = (own.msg_flags & MSG_TRUNC) || received > room;
      if (truncated) own.msg_flags |= MSG_TRUNC;
      length = (flags & MSG_TRUNC) ? got : static_cast<ssize_t>(received < room ? received : room);
    }
    if (entry.hasPeer && !SameEndpoint(source, peer)) {
      // Not from the peer: a connected socket never sees it.
      if (flags & MSG_PEEK) {
        Real().recv(fd, nullptr, 0, (flags & ~MSG_PEEK) | MSG_DONTWAIT);
        kept.Restore();
      }
      continue;
    }
    CopyOut(source, sourceLength, static_cast<sockaddr*>(message->msg_name),
            message->msg_name ? &message->msg_namelen : nullptr);
    message->msg_controllen = own.msg_controllen;
    message->msg_flags = own.msg_flags;
    result = length;
    return true;
  }
}

bool TapPeerName(int fd, sockaddr* address, socklen_t* length, int& result) {
  std::uint32_t marks = MarksOf(fd);
  if (marks & kRedirected) {
    SocketEntry entry;
    if (!Current(fd, entry) || !entry.redirected) return false;
    // The system knows whether the socket is connected yet (ENOTCONN while the connect is under
    // way); only its answer changes.
    result = NameInstead(Real().getpeername, fd, address, length, entry.asked);
    return true;
  }
  SocketEntry entry;
  if (!KeptPeer(fd, entry)) return false;
  if (!address || !length) {
    errno = EFAULT;
    result = -1;
    return true;
  }
  sockaddr_storage peer;
  CopyOut(peer, FromField(entry.peer, peer), address, length);
  result = 0;
  return true;
}

bool TapSockName(int fd, sockaddr* address, socklen_t* length, int& result) {
  if (!(MarksOf(fd) & kRedirected)) return false;
  SocketEntry entry;
  if (!Current(fd, entry) || !entry.redirected) return false;
  std::uint16_t family;
  std::memcpy(&family, entry.shownLocal, sizeof family);
  // Before its connect the socket's address is the one it is bound to, and stays the system's.
  KeptErrno kept;
  sockaddr_storage local;
  socklen_t localLength = sizeof local;
  bool connected = Real().getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 && !Unspecified(local);
  kept.Restore();
  if (family == 0 || !connected) return false;
  result = NameInstead(Real().getsockname, fd, address, length, entry.shownLocal);
  return true;
}

bool TapShutdown(int fd, int how, int& result) {
  SocketEntry entry;
  if (!KeptPeer(fd, entry)) return false;
  KeptErrno kept;
  // The kernel shuts the socket down all the same; it only says ENOTCONN, as it knows no peer.
  result = Real().shutdown(fd, how);
  if (result != 0 && errno == ENOTCONN) {
    kept.Restore();
    result = 0;
  }
  return true;
}

bool TapClose(int fd, int& result) {
  SocketEntry entry;
  if (!(MarksOf(fd) & kKnown)) return false;
  // A child closing what it inherited leaves the socket open in its parent, the endpoint with it;
  // after a vfork the entry is even the parent's own.
  KeptErrno before;
  bool inherited = SocketSlots::Instance().Get(fd, entry) && entry.id != 0 && entry.owner != static_cast<int>(getpid());
  before.Restore();
  if (inherited || !SocketSlots::Instance().Take(fd, entry)) return false;
  result = Real().close(fd);
  KeptErrno kept;
  if (entry.id != 0 && (entry.kind == SocketKind::kTcp || entry.kind == SocketKind::kUdp)) {
    Request request = MakeRequest(entry.kind == SocketKind::kTcp ? Kind::kTcpClosed : Kind::kUdpClosed, entry.id);
    Reply reply;
    TapLink::Instance().Exchange(request, nullptr, 0, -1, reply, kExchangeWaitMs);
  }
  kept.Restore();
  return true;
}

}  // namespace kestrixtap
