// Unix-domain sockets by path, for the device and the control socket.
#pragma once

#include <string>

namespace kestrixd {

// A non-blocking listening socket of the type (SOCK_SEQPACKET, SOCK_STREAM) at path, readable
// and writable by its owner only; a stale socket file there is replaced. -1 on failure.
int ListenUnix(const std::string& path, int type);
// Whether something accepts stream connections at path.
bool Answers(const std::string& path);

}  // namespace kestrixd
