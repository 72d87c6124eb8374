// The two caches beside the executable: ca.data, the region remembered for each game (by
// name), and cagg.data, the executable path chosen for each game (by id). Each holds one
// compact JSON array in UTF-8; the writers replace the whole file at once, so a crash or a full
// disk leaves the old content, never a cut file.
#pragma once

#include <map>
#include <string>

#include "app/GamePathInfo.h"
#include "app/RegionInfo.h"

enum class CacheRead {
  Missing,    // no file-system entry of that name: nothing read
  Read,       // every entry read (none at all included)
  Malformed,  // an entry that is not as it must be, or a content that is no JSON at all
};

std::string RegionCachePath();    // ca.data in the program folder
std::string GamePathCachePath();  // cagg.data in the program folder

// On Malformed the map holds the entries read before the bad one (none when the content is no
// JSON). Text after the first complete JSON value is ignored.
CacheRead ReadRegionChoices(const std::string& path, std::map<std::u16string, RegionInfo>& choices);
CacheRead ReadGamePaths(const std::string& path, std::map<int, GamePathInfo>& paths);
CacheRead ParseRegionChoices(const std::string& content, std::map<std::u16string, RegionInfo>& choices);
CacheRead ParseGamePaths(const std::string& content, std::map<int, GamePathInfo>& paths);

// The file's whole content as the writer makes it; false when it cannot be written. `written`,
// when given, receives the text, written or not.
bool WriteRegionChoices(const std::string& path, const std::map<std::u16string, RegionInfo>& choices,
                        std::string* written = nullptr);
bool WriteGamePaths(const std::string& path, const std::map<int, GamePathInfo>& paths,
                    std::string* written = nullptr);
