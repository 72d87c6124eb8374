// fuuid.json in the temporary folder, as the session reports read the device id from it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <windows.h>

#include "DeviceId.h"
#include "fuzz_support.h"

namespace {
std::string g_idFile;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The temporary folder becomes one of this run's own, so no user's real id is touched.
  setenv("TMPDIR", fuzzsupport::ScratchFolder().c_str(), 1);
  char folder[MAX_PATH] = {};
  DWORD length = GetTempPathA(MAX_PATH, folder);
  if (length == 0 || length >= MAX_PATH) std::abort();
  g_idFile = std::string(folder, length) + "fuuid.json";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string relative = g_idFile.substr(fuzzsupport::ScratchFolder().size() + 1);
  fuzzsupport::WriteScratchFile(relative, data, size);
  if (GetDeviceId().empty()) std::abort();
  return 0;
}
