#include "win32/system_root.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace win32 {

// PARVO_SYSROOT wins, then XDG_STATE_HOME, then HOME, then /tmp; an empty variable counts as
// unset.
std::string SystemRoot() {
  if (const char* root = std::getenv("PARVO_SYSROOT"); root && *root) return root;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) return std::string(state) + "/parvo/sysroot";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/state/parvo/sysroot";
}

bool MakePrivateFolder(const std::string& path) {
  if (path.empty()) return false;
  // Makes each prefix in turn, searching from the second character, so /a/b makes /a and then
  // /a/b; folders that already exist keep their mode.
  for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat info;
  // EEXIST is also returned when a file is in the way, hence this final check that the path is a
  // folder.
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string DeviceFolder(const std::string& systemRoot) { return systemRoot + "/devices"; }

std::string DeviceSocketPath(const std::string& systemRoot, const std::string& name) {
  return DeviceFolder(systemRoot) + "/CtrlSM" + name;
}

std::string DeviceControlPath(const std::string& systemRoot, const std::string& name) {
  return DeviceFolder(systemRoot) + "/" + name + ".control";
}

std::string DeviceTapPath(const std::string& systemRoot, const std::string& name) {
  return DeviceFolder(systemRoot) + "/" + name + ".tap";
}

}  // namespace win32
