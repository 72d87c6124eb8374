// libkestrixtap.so's entry points: the socket calls a program makes, each handed to the tap and
// otherwise passed to the C library unchanged.
#include <sys/socket.h>
#include <unistd.h>

#include <errno.h>

#include "real_calls.h"
#include "socket_slots.h"
#include "socket_tap.h"
#include "tap_link.h"

using namespace kestrixtap;

// TAP_EXPORT gives each wrapper C linkage and default visibility, so that with the library
// preloaded the dynamic linker binds the program's socket calls to these definitions ahead of the
// C library's.
#define TAP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Everything the calls look at is made as the library loads: a first use from a signal handler
// that interrupted another first use would wait for it forever.
__attribute__((constructor)) void Prepare() {
  // Resolving the real calls and building the link and the slot table may set errno along the way,
  // so the program's value is put back once they are ready.
  int kept = errno;
  Real();
  TapLink::Instance();
  SocketSlots::Instance();
  errno = kept;
}

// While the link is not configured, every wrapper below skips the tap and calls the C library
// directly.
bool TapOff() { return !TapLink::Instance().Configured(); }

// Wraps a single buffer in a msghdr so that each send-like call goes through TapSend and each
// receive-like call through TapReceive; the iovec lives in the caller's frame so msg_iov stays
// valid after return.
msghdr OneBuffer(void* data, size_t length, iovec& part, sockaddr* address = nullptr, socklen_t addressLength = 0) {
  part = {data, length};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_name = address;
  message.msg_namelen = addressLength;
  return message;
}
}  // namespace

TAP_EXPORT int connect(int fd, const sockaddr* address, socklen_t length) {
  int result;
  // A true return means the tap handled the call and left its return value in result; false falls
  // through to the C library with the original arguments.
  if (!TapOff() && TapConnect(fd, address, length, result)) return result;
  return Real().connect(fd, address, length);
}

TAP_EXPORT ssize_t sendto(int fd, const void* data, size_t length, int flags, const sockaddr* address,
                          socklen_t addressLength) {
  ssize_t result;
  iovec part;
  // The tap only reads a message it sends, so casting away const does not change the caller's
  // data.
  msghdr message = OneBuffer(const_cast<void*>(data), length, part, const_cast<sockaddr*>(address), addressLength);
  if (!TapOff() && TapSend(fd, &message, flags, result)) return result;
  return Real().sendto(fd, data, length, flags, address, addressLength);
}

TAP_EXPORT ssize_t sendmsg(int fd, const msghdr* message, int flags) {
  ssize_t result;
  // A null message is left to the C library to refuse.
  if (!TapOff() && message && TapSend(fd, message, flags, result)) return result;
  return Real().sendmsg(fd, message, flags);
}

TAP_EXPORT ssize_t send(int fd, const void* data, size_t length, int flags) {
  ssize_t result;
  iovec part;
  msghdr message = OneBuffer(const_cast<void*>(data), length, part);
  if (!TapOff() && TapSend(fd, &message, flags, result)) return result;
  return Real().send(fd, data, length, flags);
}

TAP_EXPORT ssize_t write(int fd, const void* data, size_t length) {
  ssize_t result;
  iovec part;
  msghdr message = OneBuffer(const_cast<void*>(data), length, part);
  // write takes no flags, so the tap sees it as a send with flags 0.
  if (!TapOff() && TapSend(fd, &message, 0, result)) return result;
  return Real().write(fd, data, length);
}

TAP_EXPORT ssize_t recvmsg(int fd, msghdr* message, int flags) {
  ssize_t result;
  if (!TapOff() && message && TapReceive(fd, message, flags, result)) return result;
  return Real().recvmsg(fd, message, flags);
}

TAP_EXPORT ssize_t recvfrom(int fd, void* data, size_t length, int flags, sockaddr* address, socklen_t* addressLength) {
  ssize_t result;
  iovec part;
  // The address length is read only when both pointers are given; otherwise the message carries no
  // name buffer and the tap writes no source address.
  msghdr message = OneBuffer(data, length, part, address, address && addressLength ? *addressLength : 0);
  if (!TapOff() && TapReceive(fd, &message, flags, result)) {
    // TapReceive records the source's length in message.msg_namelen, and recvfrom reports it back
    // through the caller's pointer.
    if (address && addressLength) *addressLength = message.msg_namelen;
    return result;
  }
  return Real().recvfrom(fd, data, length, flags, address, addressLength);
}

TAP_EXPORT ssize_t recv(int fd, void* data, size_t length, int flags) {
  ssize_t result;
  iovec part;
  msghdr message = OneBuffer(data, length, part);
  if (!TapOff() && TapReceive(fd, &message, flags, result)) return result;
  return Real().recv(fd, data, length, flags);
}

TAP_EXPORT ssize_t read(int fd, void* data, size_t length) {
  ssize_t result;
  iovec part;
  msghdr message = OneBuffer(data, length, part);
  // read is treated like recv with flags 0.
  if (!TapOff() && TapReceive(fd, &message, 0, result)) return result;
  return Real().read(fd, data, length);
}

TAP_EXPORT int getpeername(int fd, sockaddr* address, socklen_t* length) {
  int result;
  if (!TapOff() && TapPeerName(fd, address, length, result)) return result;
  return Real().getpeername(fd, address, length);
}

TAP_EXPORT int getsockname(int fd, sockaddr* address, socklen_t* length) {
  int result;
  if (!TapOff() && TapSockName(fd, address, length, result)) return result;
  return Real().getsockname(fd, address, length);
}

TAP_EXPORT int shutdown(int fd, int how) {
  int result;
  if (!TapOff() && TapShutdown(fd, how, result)) return result;
  return Real().shutdown(fd, how);
}

TAP_EXPORT int close(int fd) {
  int result;
  // When the tap handles close it has already closed the descriptor through the C library, so the
  // real close below runs only when the tap declines.
  if (!TapOff() && TapClose(fd, result)) return result;
  return Real().close(fd);
}
