/*
 * GetFileAttributes over stat. A folder reports FILE_ATTRIBUTE_DIRECTORY, an entry with no write
 * bit for anyone adds READONLY, and a plain writable file gets NORMAL; the wide form converts the
 * name to UTF-8 first.
 */
#include <sys/stat.h>

#include <cerrno>

#include "text_codec.h"
#include "win32/errors.h"
#include "win32/files.h"

DWORD GetFileAttributesA(LPCSTR fileName) {
  struct stat status;
  if (!fileName || stat(fileName, &status) != 0) {
    // Any errno other than ENOENT or ENOTDIR is reported as access denied.
    SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
  if (!(status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) attributes |= FILE_ATTRIBUTE_READONLY;
  // NORMAL is returned only when no other attribute applies, as that attribute stands alone.
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

DWORD GetFileAttributesW(LPCWSTR fileName) {
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  return GetFileAttributesA(win32::WideToUtf8(fileName).c_str());
}
