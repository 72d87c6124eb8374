#include "win32/system_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win32/errors.h"
#include "win32/system_root.h"

namespace {

DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size) {
  if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

// The folder must be ours alone: a folder that someone else made in a shared /tmp is not.
bool EnsureOwnFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return false;
  return (info.st_mode & 077) == 0 || chmod(path.c_str(), 0700) == 0;
}

}  // namespace

UINT GetSystemDirectoryA(LPSTR buffer, UINT size) {
  std::string folder = win32::SystemRoot() + "/system32";
  // Windows always has its drivers folder; a fresh stand-in root gets one.
  win32::MakePrivateFolder(folder + "/drivers");
  return CopyOut(folder, buffer, size);
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
  const char* base = std::getenv("TMPDIR");
  std::string folder = std::string(base && *base ? base : "/tmp");
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  folder += "/parvo-" + std::to_string(geteuid());
  if (!EnsureOwnFolder(folder)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  return CopyOut(folder + "/", buffer, size);
}
