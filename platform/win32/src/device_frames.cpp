#include "win32/device_frames.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace win32::device {

bool SendFrame(int socket, const FrameHeader& header, const void* payload, const int* files, std::size_t fileCount) {
  if (header.payloadLength > kMaxPayload || fileCount > kMaxFiles) return false;
  iovec parts[2] = {{const_cast<FrameHeader*>(&header), sizeof header},
                    {const_cast<void*>(payload), header.payloadLength}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = header.payloadLength ? 2 : 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFiles)];
  if (fileCount) {
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(sizeof(int) * fileCount);
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int) * fileCount);
    std::memcpy(CMSG_DATA(rights), files, sizeof(int) * fileCount);
  }
  ssize_t sent;
  do {
    sent = sendmsg(socket, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(sizeof header + header.payloadLength);
}

int ReceiveFrame(int socket, Frame& frame) {
  frame.payload.resize(kMaxPayload);
  frame.files.clear();
  iovec parts[2] = {{&frame.header, sizeof frame.header}, {frame.payload.data(), frame.payload.size()}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFiles)];
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t received;
  do {
    received = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  } while (received < 0 && errno == EINTR);
  if (received == 0) return 0;
  if (received < 0) return errno == ECONNRESET ? 0 : -1;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    const unsigned char* data = CMSG_DATA(c);
    for (size_t i = 0; i < count; ++i) {
      int file;
      std::memcpy(&file, data + i * sizeof(int), sizeof file);
      frame.files.push_back(file);
    }
  }
  bool whole = !(message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) && received >= static_cast<ssize_t>(sizeof frame.header) &&
               static_cast<size_t>(received) == sizeof frame.header + frame.header.payloadLength;
  if (!whole) {
    for (int file : frame.files) close(file);
    frame.files.clear();
    errno = EBADMSG;
    return -1;
  }
  frame.payload.resize(frame.header.payloadLength);
  return 1;
}

bool PeerIsTrusted(int socket) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == getuid() || peer.uid == 0;
}

}  // namespace win32::device
