// The C library's own socket calls, found past the tap with dlsym(RTLD_NEXT). The tap calls
// these for its own work and for every call it lets through.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

namespace kestrixtap {

struct RealCalls {
  int (*connect)(int, const sockaddr*, socklen_t);
  ssize_t (*sendto)(int, const void*, size_t, int, const sockaddr*, socklen_t);
  ssize_t (*sendmsg)(int, const msghdr*, int);
  ssize_t (*send)(int, const void*, size_t, int);
  ssize_t (*write)(int, const void*, size_t);
  ssize_t (*recvfrom)(int, void*, size_t, int, sockaddr*, socklen_t*);
  ssize_t (*recvmsg)(int, msghdr*, int);
  ssize_t (*recv)(int, void*, size_t, int);
  ssize_t (*read)(int, void*, size_t);
  int (*close)(int);
  int (*getpeername)(int, sockaddr*, socklen_t*);
  int (*getsockname)(int, sockaddr*, socklen_t*);
  int (*shutdown)(int, int);
};

// Resolved on first use; safe to call from any thread at any time.
const RealCalls& Real();

}  // namespace kestrixtap
