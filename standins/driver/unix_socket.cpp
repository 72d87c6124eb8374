/*
 * Builds Unix-domain addresses from paths and uses them to listen or to probe; a path too long for
 * sun_path, its terminator included, fails before any socket is made.
 */
#include "unix_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace kestrixd {
namespace {
bool Address(const std::string& path, sockaddr_un& address) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}
}  // namespace

int ListenUnix(const std::string& path, int type) {
  sockaddr_un address;
  if (!Address(path, address)) return -1;
  int listener = socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0) return -1;
  // Removes whatever is at the path first, so a socket file left by an earlier run does not make
  // bind fail.
  unlink(path.c_str());
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 16) != 0 ||
      chmod(path.c_str(), 0600) != 0) {
    close(listener);
    return -1;
  }
  return listener;
}

bool Answers(const std::string& path) {
  sockaddr_un address;
  if (!Address(path, address)) return false;
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A socket that could not be made counts as no answer.
  bool answered = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (probe >= 0) close(probe);
  return answered;
}

}  // namespace kestrixd
