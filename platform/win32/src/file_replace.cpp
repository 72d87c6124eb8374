#include "win32/file_replace.h"

#include <fcntl.h>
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

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOSPC: return ERROR_HANDLE_DISK_FULL;
    default: return ERROR_WRITE_FAULT;
  }
}

std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool Fail(int error, const std::string& temporary) {
  if (!temporary.empty()) unlink(temporary.c_str());
  SetLastError(ErrorFromErrno(error));
  return false;
}

}  // namespace

bool ReplaceFileContent(const char* path, const void* data, size_t size, bool ownerOnly) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::string target = path;
  std::string temporary = target + ".XXXXXX";
  // mkstemp creates the file with mode 0600, which a shared file then widens.
  int fd = mkstemp(temporary.data());
  if (fd < 0) return Fail(errno, std::string());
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

}  // namespace win32

namespace win32test {
void FailNextFileReplace() { win32::g_failNextReplace = true; }
}  // namespace win32test
