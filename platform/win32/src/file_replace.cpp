#include "win32/file_replace.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "win32/errors.h"
#include "win32/testing.h"
#include "write_all.h"

namespace win32 {
namespace {

std::atomic<bool> g_failNextReplace{false};

// The same bound as the system's own resolution of links.
constexpr int kMaxLinks = 40;

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOSPC: return ERROR_HANDLE_DISK_FULL;
    case ELOOP:
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    default: return ERROR_WRITE_FAULT;
  }
}

std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool Fail(int error, const std::string& temporary = std::string()) {
  if (!temporary.empty()) unlink(temporary.c_str());
  SetLastError(ErrorFromErrno(error));
  return false;
}

// The path with every symbolic link at its end followed, a link's relative target taken from
// the link's folder; a missing last target is kept as the path to create. False with errno.
bool FollowLinks(const std::string& path, std::string& target) {
  target = path;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat info {};
    if (lstat(target.c_str(), &info) != 0) return errno == ENOENT;
    if (!S_ISLNK(info.st_mode)) return true;
    char link[PATH_MAX];
    ssize_t length = readlink(target.c_str(), link, sizeof link - 1);
    if (length < 0) return false;
    std::string next(link, static_cast<size_t>(length));
    target = next[0] == '/' ? next : FolderOf(target) + "/" + next;
  }
  errno = ELOOP;
  return false;
}

bool IsRegular(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// The folder took no temporary file: the file itself is written over.
bool RewriteInPlace(const std::string& target, const void* data, size_t size, bool ownerOnly) {
  int fd = open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Fail(errno);
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return Fail(EACCES);
  }
  // Another user's file keeps its mode: only its owner may change it.
  if (ownerOnly && info.st_uid == geteuid() && (info.st_mode & 077) != 0) fchmod(fd, 0600);
  bool written = ftruncate(fd, 0) == 0 && WriteAll(fd, data, size) && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && written) written = false, error = errno;
  return written || Fail(error);
}

}  // namespace

bool ReplaceFileContent(const char* path, const void* data, size_t size, bool ownerOnly) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::string target;
  if (!FollowLinks(path, target)) return Fail(errno);
  struct stat existing {};
  if (lstat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) return Fail(EACCES);
  std::string temporary = target + ".XXXXXX";
  // mkstemp creates the file with mode 0600, which a shared file then widens.
  int fd = mkstemp(temporary.data());
  if (fd < 0) {
    int error = errno;
    bool folderRefused = error == EACCES || error == EPERM || error == EROFS;
    if (folderRefused && existing.st_mode != 0) return RewriteInPlace(target, data, size, ownerOnly);
    return Fail(error);
  }
  if (!ownerOnly && fchmod(fd, 0644) != 0) {
    int error = errno;
    close(fd);
    return Fail(error, temporary);
  }
  bool written = WriteAll(fd, data, size) && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && written) written = false, error = errno;
  if (!written) return Fail(error, temporary);
  if (g_failNextReplace.exchange(false)) return Fail(EIO, temporary);
  if (rename(temporary.c_str(), target.c_str()) != 0) return Fail(errno, temporary);
  // The rename itself reaches the disk only with the folder.
  int folder = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return true;
}

bool ReadFileContent(const char* path, std::string& content, size_t maxSize) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno));
    return false;
  }
  if (!IsRegular(fd)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  std::string text;
  char buffer[8192];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      SetLastError(ERROR_READ_FAULT);
      close(fd);
      return false;
    }
    if (static_cast<size_t>(got) > maxSize - text.size()) {
      SetLastError(ERROR_FILE_TOO_LARGE);
      close(fd);
      return false;
    }
    text.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  content.swap(text);
  return true;
}

}  // namespace win32

namespace win32test {
void FailNextFileReplace() { win32::g_failNextReplace = true; }
}  // namespace win32test
