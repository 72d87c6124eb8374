// What the tap does with a program's socket calls. Each returns true when it has done the call
// (its result and errno set as the call would set them) and false when the call is to go to the
// system as it stands; on that path errno is as the program left it.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

namespace kestrixtap {

bool TapConnect(int fd, const sockaddr* address, socklen_t length, int& result);
bool TapSend(int fd, const msghdr* message, int flags, ssize_t& result);
bool TapReceive(int fd, msghdr* message, int flags, ssize_t& result);
bool TapPeerName(int fd, sockaddr* address, socklen_t* length, int& result);
bool TapSockName(int fd, sockaddr* address, socklen_t* length, int& result);
bool TapShutdown(int fd, int how, int& result);
bool TapClose(int fd, int& result);

}  // namespace kestrixtap
