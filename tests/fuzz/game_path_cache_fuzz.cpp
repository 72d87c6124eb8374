// cagg.data as the game list load reads it; whatever it reads whole must survive its own writer
// and read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "CacheFiles.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::map<int, GamePathInfo> paths;
  if (ReadGamePaths(fuzzsupport::WriteScratchFile("cagg.data", data, size), paths) != CacheRead::Read) return 0;
  std::string copy = fuzzsupport::ScratchFolder() + "/cagg.data.copy";
  if (!WriteGamePaths(copy, paths)) std::abort();
  std::map<int, GamePathInfo> again;
  if (ReadGamePaths(copy, again) != CacheRead::Read || again.size() != paths.size()) std::abort();
  for (const auto& [id, path] : again) {
    auto original = paths.find(id);
    if (original == paths.end() || original->second.id != path.id) std::abort();
  }
  return 0;
}
