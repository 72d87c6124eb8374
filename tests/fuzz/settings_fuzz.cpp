// sys.ini as the settings reader loads it at start-up; what it loads it must be able to save and
// load again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "CINIConfig.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The settings file is the working folder's.
  if (chdir(fuzzsupport::ScratchFolder().c_str()) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CINIConfig config;
  fuzzsupport::WriteScratchFile("sys.ini", data, size);
  if (!config.Load()) return 0;
  std::string value, error;
  std::vector<std::string> values;
  for (const char* key : {"config.token", "config.gamelist", "config.softversion", "config"}) {
    config.Get(key, "");
    config.GetRequired(key, value, error);
    config.GetChildValues(key, values, error);
  }
  if (!config.Save() || !config.Load()) std::abort();
  return 0;
}
