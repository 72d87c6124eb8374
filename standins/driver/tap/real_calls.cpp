#include "real_calls.h"

#include <dlfcn.h>
#include <errno.h>

namespace kestrixtap {
namespace {

RealCalls Resolve() {
  // The first call a program makes may be one passed through, which must find errno as it was.
  int kept = errno;
  RealCalls calls;
  calls.connect = reinterpret_cast<decltype(calls.connect)>(dlsym(RTLD_NEXT, "connect"));
  calls.sendto = reinterpret_cast<decltype(calls.sendto)>(dlsym(RTLD_NEXT, "sendto"));
  calls.sendmsg = reinterpret_cast<decltype(calls.sendmsg)>(dlsym(RTLD_NEXT, "sendmsg"));
  calls.send = reinterpret_cast<decltype(calls.send)>(dlsym(RTLD_NEXT, "send"));
  calls.write = reinterpret_cast<decltype(calls.write)>(dlsym(RTLD_NEXT, "write"));
  calls.recvfrom = reinterpret_cast<decltype(calls.recvfrom)>(dlsym(RTLD_NEXT, "recvfrom"));
  calls.recvmsg = reinterpret_cast<decltype(calls.recvmsg)>(dlsym(RTLD_NEXT, "recvmsg"));
  calls.recv = reinterpret_cast<decltype(calls.recv)>(dlsym(RTLD_NEXT, "recv"));
  calls.read = reinterpret_cast<decltype(calls.read)>(dlsym(RTLD_NEXT, "read"));
  calls.close = reinterpret_cast<decltype(calls.close)>(dlsym(RTLD_NEXT, "close"));
  calls.getpeername = reinterpret_cast<decltype(calls.getpeername)>(dlsym(RTLD_NEXT, "getpeername"));
  calls.getsockname = reinterpret_cast<decltype(calls.getsockname)>(dlsym(RTLD_NEXT, "getsockname"));
  calls.shutdown = reinterpret_cast<decltype(calls.shutdown)>(dlsym(RTLD_NEXT, "shutdown"));
  errno = kept;
  return calls;
}

}  // namespace

const RealCalls& Real() {
  // A function-local static: its guarded first initialisation is thread-safe, and the calls
  // resolve before any constructor of ours has run if a program calls in that early.
  static const RealCalls calls = Resolve();
  return calls;
}

}  // namespace kestrixtap
