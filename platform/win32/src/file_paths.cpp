/*
 * File copy, existence and long-path calls over POSIX. CopyContent writes the copy under a
 * temporary name beside the destination, then links or renames it into place. ErrorOf maps errno
 * to Win32 codes, and any errno it does not list becomes ERROR_ACCESS_DENIED. GetLongPathNameW
 * only checks that the path exists, converting a Windows form through WindowsToLinuxPath, and
 * gives the path back unchanged.
 */
#include "win32/file_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "text_codec.h"
#include "win32/errors.h"
#include "win32/windows_paths.h"
#include "write_all.h"

namespace {

DWORD ErrorOf(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC: return ERROR_HANDLE_DISK_FULL;
    default: return ERROR_ACCESS_DENIED;
  }
}

bool Fail(int error) {
  SetLastError(ErrorOf(error));
  return false;
}

// Written beside the destination and renamed over it, so a failed copy leaves no half file.
bool CopyContent(const char* from, const char* to, bool failIfExists) {
  int source = open(from, O_RDONLY | O_CLOEXEC);
  if (source < 0) return Fail(errno);
  struct stat info;
  if (fstat(source, &info) != 0 || S_ISDIR(info.st_mode)) {
    // A folder as source reports access denied; otherwise the failed fstat's errno is used.
    int error = S_ISDIR(info.st_mode) ? EACCES : errno;
    close(source);
    return Fail(error);
  }
  // One temporary name per process beside the destination, e.g. "out.bin.copy-1234" for pid 1234,
  // so the final rename or link stays within one folder.
  std::string temporary = std::string(to) + ".copy-" + std::to_string(getpid());
  // The copy takes the source's permission bits, subject to the umask.
  int target = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 0777);
  if (target < 0) {
    int error = errno;
    close(source);
    return Fail(error);
  }
  char block[65536];
  bool ok = true;
  int error = 0;
  for (;;) {
    ssize_t got = read(source, block, sizeof block);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = false, error = errno;
      break;
    }
    if (!win32::WriteAll(target, block, static_cast<size_t>(got))) {
      ok = false, error = errno;
      break;
    }
  }
  close(source);
  // A close failure counts only when nothing failed earlier, so the first error is the one
  // reported.
  if (close(target) != 0 && ok) ok = false, error = errno;
  if (ok && failIfExists) {
    // link refuses an existing name, which rename would replace.
    ok = link(temporary.c_str(), to) == 0;
    if (!ok) error = errno;
  } else if (ok) {
    ok = rename(temporary.c_str(), to) == 0;
    if (!ok) error = errno;
  }
  // Runs in every case: after rename the name is already gone, after link it drops the extra name,
  // and after a failure it removes the partial file.
  unlink(temporary.c_str());
  // Fail always returns false, after setting the mapped error.
  return ok || Fail(error);
}

}  // namespace

BOOL CopyFileA(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists) {
  if (!existingFileName || !newFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return CopyContent(existingFileName, newFileName, failIfExists != FALSE) ? TRUE : FALSE;
}

BOOL PathFileExistsA(LPCSTR path) {
  struct stat info;
  if (path && stat(path, &info) == 0) return TRUE;
  SetLastError(ERROR_FILE_NOT_FOUND);
  return FALSE;
}

DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD size) {
  if (!shortPath) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string path = shortPath;
  std::string linuxPath;
  // An empty path or one starting with '/' is taken as a Linux path as it stands; any other path
  // goes through WindowsToLinuxPath.
  if (path.empty() || path[0] == u'/') linuxPath = win32::WideToUtf8(path);
  else if (!win32::WindowsToLinuxPath(path, linuxPath)) linuxPath.clear();
  struct stat info;
  if (linuxPath.empty() || stat(linuxPath.c_str(), &info) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  // size must leave room for the terminator. For "C:\a" (4 chars), a size of 4 returns 5, the size
  // needed, and writes nothing.
  if (!longPath || size <= path.size()) return static_cast<DWORD>(path.size() + 1);
  std::memcpy(longPath, path.c_str(), (path.size() + 1) * sizeof(char16_t));
  return static_cast<DWORD>(path.size());
}
