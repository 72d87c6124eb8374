// ca.data as the catalogue load reads it; whatever it reads whole must survive its own writer
// and read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "CacheFiles.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::map<std::u16string, RegionInfo> choices;
  if (ReadRegionChoices(fuzzsupport::WriteScratchFile("ca.data", data, size), choices) != CacheRead::Read) return 0;
  std::string copy = fuzzsupport::ScratchFolder() + "/ca.data.copy";
  if (!WriteRegionChoices(copy, choices)) std::abort();
  std::map<std::u16string, RegionInfo> again;
  if (ReadRegionChoices(copy, again) != CacheRead::Read || again.size() != choices.size()) std::abort();
  for (const auto& [game, region] : again) {
    auto original = choices.find(game);
    if (original == choices.end() || original->second.id != region.id) std::abort();
  }
  return 0;
}
