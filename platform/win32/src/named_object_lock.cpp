#include "named_object_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "text_codec.h"
#include "win32/system_root.h"

namespace win32 {
namespace {

// Shared by every user of the system root, like /tmp: each user's own folder lies inside.
bool MakeSharedFolder(const std::string& path) {
  if (mkdir(path.c_str(), 01777) == 0) return chmod(path.c_str(), 01777) == 0;
  struct stat info;
  return errno == EEXIST && lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsPrivateFolderOfUser(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & 077) == 0;
}

bool SetLock(int fd, short type, bool wait) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  int result;
  do {
    result = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

}  // namespace

std::string NamedObjectLock::Folder() {
  std::string root = SystemRoot();
  if (!MakePrivateFolder(root)) return {};
  std::string shared = root + "/objects";
  if (!MakeSharedFolder(shared)) return {};
  std::string own = shared + "/" + std::to_string(geteuid());
  if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return IsPrivateFolderOfUser(own) ? own : std::string();
}

std::string NamedObjectLock::FileName(const std::u16string& name) {
  std::string out;
  for (unsigned char c : WideToUtf8(name)) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '{' ||
                 c == '}' || c == '-' || c == '_' || c == '.';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    }
  }
  // "." and ".." are folder names, not files.
  if (out == "." || out == "..") out = "%2E" + out.substr(1);
  return out;
}

bool NamedObjectLock::Open(const std::u16string& name) {
  std::string folder = Folder();
  if (folder.empty()) {
    if (errno == 0) errno = EACCES;
    return false;
  }
  std::string path = folder + "/" + FileName(name) + ".lock";
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return false;
  // The write lock is taken only by a newcomer, and only for as long as it takes to turn it into
  // a read lock (atomically), so a holder that waits for its read lock waits a moment at most.
  if (SetLock(fd_, F_WRLCK, false)) {
    existed_ = false;
    return SetLock(fd_, F_RDLCK, false);
  }
  if (errno != EAGAIN && errno != EACCES) return false;
  existed_ = true;
  return SetLock(fd_, F_RDLCK, true);
}

NamedObjectLock::~NamedObjectLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace win32
