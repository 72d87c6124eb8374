/*
 * Connects to, listens on and passes descriptors over Unix-domain sockets, and reads the peer's
 * user. Paths too long for sun_path are reached through a /proc/self/fd link to an O_PATH
 * descriptor, which UnixAddress keeps open while its address is in use. ListenPrivate binds inside
 * a fresh owner-only folder, sets the mode, then renames the socket into place, so the file
 * appears at its final path already at mode 0600. Messages carry data and up to eight descriptors.
 */
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "win32/posix_ops.h"

namespace win32::posix {
namespace {

constexpr std::size_t kMaxFiles = 8;

// The path and its terminator must fit in sun_path; an empty path does not count as fitting.
bool FitsDirectly(const std::string& path) { return !path.empty() && path.size() < sizeof(sockaddr_un::sun_path); }

void SetAddress(sockaddr_un& address, const std::string& path) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
}

std::string ThroughDescriptor(int fd, const char* leaf) {
  char text[64];
  std::snprintf(text, sizeof text, leaf ? "/proc/self/fd/%d/%s" : "/proc/self/fd/%d", fd, leaf ? leaf : "");
  return text;
}

void CloseKeepingErrno(int fd) {
  int saved = errno;
  if (fd >= 0) close(fd);
  errno = saved;
}

// "a/b/c" into "a/b" and "c"; a bare name lies in the working folder.
void SplitPath(const std::string& path, std::string& folder, std::string& leaf) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    leaf = path;
  } else {
    folder = slash == 0 ? "/" : path.substr(0, slash);
    leaf = path.substr(slash + 1);
  }
}

// A fresh owner-only folder inside parent, with a short random name.
bool MakePrivateFolderIn(int parent, std::string& name) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned int random = 0;
    // When getrandom does not fill the word, the pid and the attempt number are mixed in so each
    // retry tries a different name.
    if (getrandom(&random, sizeof random, 0) != sizeof random) random ^= static_cast<unsigned>(getpid()) * 2654435761u + attempt;
    char text[32];
    std::snprintf(text, sizeof text, ".sock-%08x", random);
    if (mkdirat(parent, text, 0700) == 0) {
      name = text;
      return true;
    }
    // Only a name that is already taken leads to another try, up to 16 in all.
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

UnixAddress::~UnixAddress() {
  if (held_ >= 0) close(held_);
}

bool UnixAddress::SetPath(const std::string& path) {
  if (!FitsDirectly(path)) {
    errno = ENAMETOOLONG;
    return false;
  }
  SetAddress(address_, path);
  return true;
}

bool UnixAddress::Resolve(const std::string& path) {
  if (held_ >= 0) close(held_);
  held_ = -1;
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  if (FitsDirectly(path)) return SetPath(path);
  // A path too long for sun_path is opened as O_PATH and reached by its short /proc/self/fd name;
  // held_ keeps that descriptor open until the next Resolve or the destructor.
  held_ = open(path.c_str(), O_PATH | O_CLOEXEC);
  return held_ >= 0 && SetPath(ThroughDescriptor(held_, nullptr));
}

int ConnectUnix(const std::string& path, int type) {
  UnixAddress address;
  if (!address.Resolve(path)) return -1;
  int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int result;
  do {
    result = connect(fd, address.Get(), address.Size());
  } while (result != 0 && errno == EINTR);
  // A non-blocking seqpacket or stream connect to a Unix socket is done or refused at once,
  // except for a full backlog, which the caller sees as EAGAIN.
  if (result != 0) {
    CloseKeepingErrno(fd);
    return -1;
  }
  return fd;
}

bool Answers(const std::string& path, int type) {
  int probe = ConnectUnix(path, type);
  if (probe < 0) return false;
  close(probe);
  return true;
}

PrivateListener& PrivateListener::operator=(PrivateListener&& other) noexcept {
  if (this == &other) return *this;
  Close();
  fd_ = other.fd_;
  path_ = std::move(other.path_);
  forget_ = std::move(other.forget_);
  other.fd_ = -1;
  other.path_.clear();
  other.forget_ = nullptr;
  return *this;
}

void PrivateListener::Close() {
  if (fd_ < 0) return;
  // forget_ runs before the descriptor is closed, while its number still names this listener.
  if (forget_) forget_(fd_);
  close(fd_);
  fd_ = -1;
  unlink(path_.c_str());
  path_.clear();
  forget_ = nullptr;
}

PrivateListener ListenPrivate(const std::string& path, int type, int backlog) {
  std::string folderPath, leaf;
  SplitPath(path, folderPath, leaf);
  if (leaf.empty() || leaf == "." || leaf == "..") {
    errno = EINVAL;
    return {};
  }
  int folder = open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return {};
  std::string privateName;
  if (!MakePrivateFolderIn(folder, privateName)) {
    CloseKeepingErrno(folder);
    return {};
  }
  int privateFolder = openat(folder, privateName.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  int listener = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  std::string direct = folderPath + "/" + privateName + "/s";
  sockaddr_un address;
  // The socket file is first bound as "s" in the private folder, through the folder's descriptor
  // when the plain path is too long.
  SetAddress(address, FitsDirectly(direct) ? direct : ThroughDescriptor(privateFolder, "s"));
  bool bound = privateFolder >= 0 && listener >= 0 &&
               bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  // Nobody else can enter the private folder, so the file's mode is set before anyone may try.
  bool listening = bound && fchmodat(privateFolder, "s", 0600, 0) == 0 &&
                   renameat(privateFolder, "s", folder, leaf.c_str()) == 0 && listen(listener, backlog) == 0;
  int saved = errno;
  if (bound && !listening) unlinkat(privateFolder, "s", 0);
  // The private folder is empty by now, as its socket was renamed out or unlinked, so it is
  // removed in either outcome; errno keeps the first failure.
  unlinkat(folder, privateName.c_str(), AT_REMOVEDIR);
  if (privateFolder >= 0) close(privateFolder);
  close(folder);
  errno = saved;
  if (!listening) {
    CloseKeepingErrno(listener);
    return {};
  }
  return PrivateListener(listener, path);
}

bool PeerIsTrusted(int socket) {
  ucred peer{};
  socklen_t size = sizeof peer;
  // True when the peer process ran as this process's effective user or as root when it connected.
  return getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && (peer.uid == geteuid() || peer.uid == 0);
}

ssize_t SendParts(int socket, const iovec* parts, std::size_t count, const int* files, std::size_t fileCount,
                  int flags) {
  // More than eight descriptors fail with EINVAL before anything is sent.
  if (fileCount > kMaxFiles) {
    errno = EINVAL;
    return -1;
  }
  msghdr message{};
  message.msg_iov = const_cast<iovec*>(parts);
  message.msg_iovlen = count;
  // The control buffer is sized for the most descriptors, while msg_controllen covers only those
  // sent: two files take CMSG_SPACE of 8 bytes.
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
    sent = sendmsg(socket, &message, flags | MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent;
}

ssize_t ReceiveParts(int socket, iovec* parts, std::size_t count, std::vector<int>& files, bool& truncated) {
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = count;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFiles)];
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t received;
  do {
    // MSG_CMSG_CLOEXEC marks each received descriptor close-on-exec as it arrives.
    received = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  } while (received < 0 && errno == EINTR);
  truncated = false;
  if (received < 0) return received;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // The count comes from the header's length: a cmsg_len of CMSG_LEN(12) carries three
    // descriptors, copied out one int at a time.
    std::size_t fileCount = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    const unsigned char* data = CMSG_DATA(c);
    for (std::size_t i = 0; i < fileCount; ++i) {
      int file;
      std::memcpy(&file, data + i * sizeof(int), sizeof file);
      // Received descriptors are appended after any entries already in files, and the caller must
      // close them.
      files.push_back(file);
    }
  }
  // truncated covers both data and control data that were cut short.
  truncated = (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
  return received;
}

}  // namespace win32::posix
