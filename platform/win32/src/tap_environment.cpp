/*
 * Edits a child's environment so that it preloads the tap library and names the driver's tap
 * socket, but only while the kestrix driver process runs and the library is readable.
 */
#include "tap_environment.h"

#include <unistd.h>

#include "driver_process.h"
#include "program_folder.h"
#include "win32/system_root.h"

namespace win32 {
namespace {

constexpr const char* kDriverName = "kestrix";

// The entry of that name, or none.
std::vector<std::string>::iterator Find(std::vector<std::string>& environment, const std::string& name) {
  for (auto entry = environment.begin(); entry != environment.end(); ++entry)
    if (entry->compare(0, name.size() + 1, name + "=") == 0) return entry;
  return environment.end();
}

void Set(std::vector<std::string>& environment, const std::string& name, const std::string& value) {
  auto entry = Find(environment, name);
  if (entry != environment.end())
    *entry = name + "=" + value;
  else
    environment.push_back(name + "=" + value);
}

}  // namespace

void AddConnectionTap(std::vector<std::string>& environment) {
  std::string library = ExecutableFolder() + "/libkestrixtap.so";
  if (!DriverProcess::Running(kDriverName) || access(library.c_str(), R_OK) != 0) return;
  auto preload = Find(environment, "LD_PRELOAD");
  // sizeof counts the terminator, so it equals the length of "LD_PRELOAD=", and what follows is
  // the existing list.
  std::string others = preload != environment.end() ? preload->substr(sizeof "LD_PRELOAD") : std::string();
  // The library goes first and only once, so a second call leaves the list unchanged.
  if (others.find(library) == std::string::npos)
    Set(environment, "LD_PRELOAD", others.empty() ? library : library + ":" + others);
  Set(environment, kTapSocketVariable, DeviceTapPath(SystemRoot(), kDriverName));
}

}  // namespace win32
