/*
 * Implements a one-shot FindFirstFileA. Wildcards are refused; the path is passed to stat and the
 * result becomes a WIN32_FIND_DATAA with attributes, three FILETIMEs, the size split into two
 * DWORDs and the last path component as the file name. The returned handle holds an empty
 * FindObject, so FindClose can check the handle's kind before dropping it.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "handle_table.h"
#include "win32/errors.h"
#include "win32/files.h"

namespace {

// The search a FindFirstFileA handle stands for; a lookup by name has nothing left to find.
class FindObject : public win32::KernelObject {};

// Windows counts 100-nanosecond intervals since 1601-01-01.
FILETIME ToFileTime(const timespec& time) {
  // Seconds between the two epochs; a timespec of 0 s and 0 ns gives 11644473600 × 10 000 000 =
  // 116444736000000000 ticks.
  constexpr std::uint64_t kSecondsFrom1601To1970 = 11644473600ull;
  std::uint64_t ticks = (static_cast<std::uint64_t>(time.tv_sec) + kSecondsFrom1601To1970) * 10000000ull +
                        static_cast<std::uint64_t>(time.tv_nsec) / 100;
  // The low 32 bits go first and the high 32 bits second, as FILETIME lays them out.
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findData) {
  if (!fileName || !findData || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = fileName;
  // Only an exact lookup is done, so any '*' or '?' is refused with ERROR_INVALID_NAME.
  if (path.find_first_of("*?") != std::string::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  struct stat status;
  if (stat(fileName, &status) != 0) {
    // A missing file or a missing directory component counts as not found; every other stat
    // failure is reported as access denied.
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  std::memset(findData, 0, sizeof *findData);
  DWORD attributes = S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
  // The entry is read-only only when no write bit is set for owner, group or others.
  if (!(status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) attributes |= FILE_ATTRIBUTE_READONLY;
  // FILE_ATTRIBUTE_NORMAL is used only when no other attribute applies.
  findData->dwFileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  findData->ftCreationTime = ToFileTime(status.st_ctim);
  findData->ftLastAccessTime = ToFileTime(status.st_atim);
  findData->ftLastWriteTime = ToFileTime(status.st_mtim);
  // Directories always report size 0, whatever st_size holds.
  std::uint64_t size = S_ISDIR(status.st_mode) ? 0 : static_cast<std::uint64_t>(status.st_size);
  findData->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  findData->nFileSizeLow = static_cast<DWORD>(size);
  // Only '/' separates components: "data/save.bin" gives "save.bin", and a backslash stays part of
  // the name.
  auto slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // At most MAX_PATH-1 bytes are copied, and the memset above left the last byte zero, so the name
  // is always terminated.
  std::strncpy(findData->cFileName, name.c_str(), MAX_PATH - 1);
  return win32::InsertHandle(std::make_shared<FindObject>());
}

BOOL FindClose(HANDLE findFile) {
  // Only a handle holding a FindObject is accepted; a handle of any other kind gets
  // ERROR_INVALID_HANDLE and stays open.
  auto object = win32::LookupHandleAs<FindObject>(findFile);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  win32::RemoveHandle(findFile);
  return TRUE;
}
