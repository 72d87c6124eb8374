#include "peer_user.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace vozoviri {

namespace {

// Closes the descriptor with the scope.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

bool PeerUser(int fd, uid_t& uid) {
  sockaddr_in local{}, remote{};
  socklen_t localLength = sizeof local, remoteLength = sizeof remote;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
      getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0 || remote.sin_family != AF_INET)
    return false;
  Descriptor diag{socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
  if (diag.fd < 0) return false;
  // The kernel answers while it takes the request; the limit only guards against a kernel that
  // does not.
  timeval limit{1, 0};
  setsockopt(diag.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

  // One socket looked up by its own end (the peer's address and port) and its peer's (ours).
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = remote.sin_port;
  message.request.id.idiag_dport = local.sin_port;
  std::memcpy(message.request.id.idiag_src, &remote.sin_addr, sizeof remote.sin_addr);
  std::memcpy(message.request.id.idiag_dst, &local.sin_addr, sizeof local.sin_addr);
  message.request.id.idiag_cookie[0] = message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(diag.fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof message))
    return false;

  alignas(nlmsghdr) char reply[8192];
  ssize_t length = recv(diag.fd, reply, sizeof reply, 0);
  // One answer: the socket's record, or an error when there is no such socket.
  const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
  if (length < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(inet_diag_msg))) ||
      header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
    return false;
  uid = reinterpret_cast<const inet_diag_msg*>(NLMSG_DATA(header))->idiag_uid;
  return true;
}

bool PeerIsOwnUser(int fd) {
  uid_t uid = 0;
  return PeerUser(fd, uid) && uid == geteuid();
}

}  // namespace vozoviri
