#include "win32/system_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "win32/debug.h"

#include "win32/errors.h"
#include "win32/system_root.h"

namespace {

DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size) {
  if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

// The folder must be ours alone: a folder that someone else made in a shared /tmp is not.
// Empty when it is; else why not.
std::string CheckOwnFolder(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return "it is no folder";
  if (info.st_uid != geteuid()) return "another user (uid " + std::to_string(info.st_uid) + ") owns it";
  if ((info.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return "it cannot be made private";
  return {};
}

// The same, made first when missing.
std::string EnsureOwnFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::strerror(errno);
  return CheckOwnFolder(path);
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The folder the user's temporary files go to when the usual one is refused: the user's
// runtime folder, private by definition, else a fresh folder of this process's own, made once
// and kept while it stays ours. Empty when neither can be had.
std::string FallbackFolder(const std::string& base) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') {
    std::string folder = WithoutTrailingSlashes(runtime) + "/parvo";
    if (EnsureOwnFolder(folder).empty()) return folder;
  }
  static std::mutex mutex;
  static std::string made;
  std::lock_guard lock(mutex);
  if (made.rfind(base + "/", 0) == 0 && CheckOwnFolder(made).empty()) return made;
  std::string pattern = base + "/parvo-" + std::to_string(geteuid()) + "-XXXXXX";
  made = mkdtemp(pattern.data()) ? pattern : std::string();
  return made;
}

// Says once per refused folder and replacement what was chosen and why.
void TraceFallback(const std::string& refused, const std::string& reason, const std::string& chosen) {
  static std::mutex mutex;
  static std::string last;
  std::string line = "GetTempPathA: " + refused + " is refused (" + reason + "): " +
                     (chosen.empty() ? "no private folder could be made either" : "using " + chosen + " instead") + "\n";
  std::lock_guard lock(mutex);
  if (line == last) return;
  last = line;
  OutputDebugStringA(line.c_str());
}

// The usual folder, "<base>/parvo-<uid>", when it is the user's own; else the fallback.
bool UserTempFolder(std::string& folder) {
  const char* base = std::getenv("TMPDIR");
  std::string shared = WithoutTrailingSlashes(base && *base ? base : "/tmp");
  std::string usual = shared + "/parvo-" + std::to_string(geteuid());
  std::string refusal = EnsureOwnFolder(usual);
  if (refusal.empty()) {
    folder = usual;
    return true;
  }
  folder = FallbackFolder(shared);
  TraceFallback(usual, refusal, folder);
  return !folder.empty();
}

}  // namespace

UINT GetSystemDirectoryA(LPSTR buffer, UINT size) {
  std::string folder = win32::SystemRoot() + "/system32";
  // Windows always has its drivers folder; a fresh stand-in root gets one.
  win32::MakePrivateFolder(folder + "/drivers");
  return CopyOut(folder, buffer, size);
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
  std::string folder;
  if (!UserTempFolder(folder)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  return CopyOut(folder + "/", buffer, size);
}
