/*
 * Performs one overlapped socket operation as far as it can go on a non-blocking descriptor.
 * Attempt dispatches on the kind, and each step either ends the operation, with nativeError 0 or
 * an errno, or reports that it would block. In the blocking case the progress stays in the record,
 * so the next call after readiness resumes it. IoVectors holds the operation's buffers as iovecs,
 * in place for up to four.
 */
#include "pending_operation.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace win32 {
namespace {

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// The outcome of a call that failed: false to wait for readiness, else ended with the error.
bool Failed(int& nativeError) {
  // nativeError stays 0 here, as Attempt cleared it, so the caller waits for readiness and calls
  // again.
  if (WouldBlock(errno)) return false;
  nativeError = errno;
  return true;
}

}  // namespace

IoVectors::IoVectors(const WSABUF* buffers, DWORD count) : count_(count) {
  // Five or more buffers move to the heap; data() picks the store by the same count.
  if (count_ > kInPlace) spilled_.resize(count_);
  iovec* vectors = data();
  for (DWORD i = 0; i < count; ++i) vectors[i] = {buffers[i].buf, buffers[i].len};
}

bool PendingOperation::Attempt(int fd, int& nativeError) {
  nativeError = 0;
  switch (kind) {
    case Kind::Receive:
    case Kind::ReceiveFrom:
      return Receive(fd, nativeError);
    case Kind::Send:
      return Send(fd, nativeError);
    case Kind::SendTo:
      return SendTo(fd, nativeError);
    case Kind::Accept:
      return Accept(fd, nativeError);
    case Kind::Connect:
      return Connect(fd, nativeError);
    case Kind::ShutdownSend:
      // A socket that is not connected counts as shut down, so the operation ends without an
      // error.
      if (shutdown(fd, SHUT_WR) != 0 && errno != ENOTCONN) nativeError = errno;
      return true;
  }
  return true;
}

bool PendingOperation::Receive(int fd, int& nativeError) {
  NativeAddress sender;
  msghdr message{};
  message.msg_iov = buffers.data();
  // Only the first IOV_MAX buffers take part, so a longer list receives into those alone.
  message.msg_iovlen = std::min<size_t>(buffers.size(), IOV_MAX);
  if (kind == Kind::ReceiveFrom) {
    message.msg_name = sender.get();
    message.msg_namelen = sizeof sender.storage;
  }
  ssize_t received = recvmsg(fd, &message, 0);
  if (received < 0) return Failed(nativeError);
  transferred = static_cast<DWORD>(received);
  if (kind == Kind::ReceiveFrom) {
    sender.length = message.msg_namelen;
    // fromLength gets the address's full length even when fewer bytes fit, and a datagram that was
    // cut short still returns its bytes, with EMSGSIZE as the error.
    int length = ToWindowsAddress(sender, from, fromLength ? *fromLength : 0);
    if (fromLength) *fromLength = length;
    if (message.msg_flags & MSG_TRUNC) nativeError = EMSGSIZE;
  }
  return true;
}

// A stream send ends only when all its bytes are written.
bool PendingOperation::Send(int fd, int& nativeError) {
  for (;;) {
    while (first < buffers.size() && buffers[first].iov_len == 0) ++first;
    if (first == buffers.size()) return true;
    msghdr message{};
    message.msg_iov = buffers.data() + first;
    message.msg_iovlen = std::min<size_t>(buffers.size() - first, IOV_MAX);
    ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0) return Failed(nativeError);
    transferred += static_cast<DWORD>(sent);
    // Consumes the sent count from the front: with buffers of 3 and 5 bytes and 4 bytes sent, the
    // first buffer empties, first moves to 1, and the second starts one byte on with 4 left.
    for (size_t left = static_cast<size_t>(sent); left > 0;) {
      iovec& vector = buffers[first];
      size_t step = std::min(left, vector.iov_len);
      vector.iov_base = static_cast<char*>(vector.iov_base) + step;
      vector.iov_len -= step;
      left -= step;
      if (vector.iov_len == 0) ++first;
    }
  }
}

bool PendingOperation::SendTo(int fd, int& nativeError) {
  msghdr message{};
  message.msg_iov = buffers.data();
  message.msg_iovlen = std::min<size_t>(buffers.size(), IOV_MAX);
  message.msg_name = address.get();
  message.msg_namelen = address.length;
  ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
  if (sent < 0) return Failed(nativeError);
  transferred = static_cast<DWORD>(sent);
  return true;
}

bool PendingOperation::Accept(int fd, int& nativeError) {
  for (;;) {
    address.length = sizeof address.storage;
    accepted = accept4(fd, address.get(), &address.length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (accepted >= 0) return true;
    // EINTR and a client that aborted before the accept are retried at once rather than ending the
    // operation.
    if (errno != ECONNABORTED && errno != EINTR) return Failed(nativeError);
    // That client is gone already; take the next one.
  }
}

bool PendingOperation::Connect(int fd, int& nativeError) {
  if (!connecting) {
    connecting = true;
    if (connect(fd, address.get(), address.length) == 0) return true;
    if (errno == EINPROGRESS) return false;
    nativeError = errno;
    return true;
  }
  // Once the started connect is reported ready, SO_ERROR gives its result; when there is no error,
  // getpeername tells a finished connection from one still in progress.
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error) {
    nativeError = error;
    return true;
  }
  NativeAddress peer;
  peer.length = sizeof peer.storage;
  if (getpeername(fd, peer.get(), &peer.length) == 0) return true;
  if (errno == ENOTCONN) return false;  // still connecting
  nativeError = errno;
  return true;
}

}  // namespace win32
