/*
 * Sets and reads the working folder for Windows callers, converting between UTF-16 and UTF-8 and
 * mapping errno to Windows error codes.
 */
#include "win32/process_env.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "text_codec.h"
#include "win32/errors.h"

BOOL SetCurrentDirectoryW(LPCWSTR path) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (chdir(win32::WideToUtf8(path).c_str()) != 0) {
    SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
  char folder[PATH_MAX];
  if (!getcwd(folder, sizeof folder)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  std::u16string wide = win32::Utf8ToWide(folder);
  // With no buffer or one too small, this returns the length needed including the terminator (9
  // for "/home/me"); on success it returns the length without the terminator.
  if (!buffer || size <= wide.size()) return static_cast<DWORD>(wide.size() + 1);
  std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  return static_cast<DWORD>(wide.size());
}
