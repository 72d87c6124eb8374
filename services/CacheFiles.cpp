/*
 * Reads and writes two JSON caches beside the program: region choices keyed by game name, and game
 * paths keyed by id. ReadCache first tells a missing file from an unreadable one. ParseEntries
 * then takes the first JSON value, walks its entries and turns each into a map record through a
 * per-kind reader, so one bad entry makes the whole file Malformed. Writing builds an array of the
 * same shape and replaces the file through WriteCache.
 */
#include "CacheFiles.h"

#include <climits>
#include <cmath>
#include <exception>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>
#include <windows.h>

#include "ProgramFolder.h"
#include "app/FileUtils.h"
#include "app/TextConvert.h"
#include "win32/file_replace.h"

using nlohmann::json;

namespace {

// Attributes alone decide existence, so a folder of that name counts as present, then fails to
// read and gives Malformed.
bool EntryExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The first complete JSON value of the text; false when it does not begin with one.
bool ParseFirstValue(const std::string& content, json& value) {
  std::istringstream stream(content);
  try {
    // operator>> stops after one value, so trailing text is ignored: "[] x" reads as an empty
    // list.
    stream >> value;
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// An array gives its elements, an object its member values in key order, null nothing; any
// other value is one entry, which no reader accepts.
std::vector<json> Entries(const json& value) {
  std::vector<json> entries;
  // A file holding only null reads as no entries, so the cache comes back empty but Read.
  if (value.is_null()) return entries;
  if (value.is_array() || value.is_object()) {
    for (const auto& element : value) entries.push_back(element);
  } else {
    entries.push_back(value);
  }
  return entries;
}

bool ReadText(const json& object, const char* key, std::string& text) {
  if (!object.is_object()) return false;
  auto member = object.find(key);
  if (member == object.end() || !member->is_string()) return false;
  text = member->get<std::string>();
  return true;
}

// Integers, unsigned numbers, real numbers (the fraction cut off) and booleans, when the value
// fits a signed 32-bit integer.
bool ReadInt(const json& object, const char* key, int& number) {
  if (!object.is_object()) return false;
  auto member = object.find(key);
  if (member == object.end()) return false;
  if (member->is_boolean()) {
    number = member->get<bool>() ? 1 : 0;
  } else if (member->is_number_unsigned()) {
    auto value = member->get<std::uint64_t>();
    // The 64-bit value is checked before the cast, so 2147483648 fails.
    if (value > static_cast<std::uint64_t>(INT_MAX)) return false;
    number = static_cast<int>(value);
  } else if (member->is_number_integer()) {
    auto value = member->get<std::int64_t>();
    if (value < INT_MIN || value > INT_MAX) return false;
    number = static_cast<int>(value);
  } else if (member->is_number_float()) {
    double value = std::trunc(member->get<double>());
    // The comparison is written negated, so a NaN, which fails every comparison, is refused too.
    if (!(value >= INT_MIN && value <= INT_MAX)) return false;
    number = static_cast<int>(value);
  } else {
    return false;
  }
  return true;
}

const json* Child(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto member = object.find(key);
  return member == object.end() ? nullptr : &*member;
}

bool ReadRegionEntry(const json& entry, std::u16string& game, RegionInfo& region) {
  const json* cats = Child(entry, "cats");
  std::string regionName, gameName;
  // All three fields must be present and of the right kind. region.id may be set before a later
  // field fails, but ParseEntries then drops the record.
  if (!cats || !ReadText(*cats, "catename", regionName) || !ReadInt(*cats, "id", region.id) ||
      !ReadText(entry, "gname", gameName))
    return false;
  region.name = Utf8ToWide(regionName);
  game = Utf8ToWide(gameName);
  return true;
}

bool ReadGamePathEntry(const json& entry, int& id, GamePathInfo& path) {
  const json* sga = Child(entry, "sga");
  std::string text;
  if (!sga || !ReadText(*sga, "gamespth", text) || !ReadInt(*sga, "id", path.id) || !ReadInt(entry, "id", id))
    return false;
  path.path = Utf8ToWide(text);
  return true;
}

template <class Map, class ReadEntry>
CacheRead ParseEntries(const std::string& content, Map& map, ReadEntry readEntry) {
  json value;
  if (!ParseFirstValue(content, value)) return CacheRead::Malformed;
  for (const json& entry : Entries(value)) {
    // A fresh key and record for each entry, so nothing carries over from the entry before.
    typename Map::key_type key;
    typename Map::mapped_type record;
    // One bad entry stops the walk, but records already stored stay in the caller's map.
    if (!readEntry(entry, key, record)) return CacheRead::Malformed;
    // Assignment lets a later entry with the same key replace an earlier one, and the map is not
    // cleared first, so entries already in it stay.
    map[key] = record;
  }
  return CacheRead::Read;
}

template <class Map, class Parse>
CacheRead ReadCache(const std::string& path, Map& map, Parse parse) {
  if (!EntryExists(path)) return CacheRead::Missing;
  std::string content;
  // A file that exists but cannot be read counts as Malformed, not Missing.
  if (!ReadFileToString(path, content)) return CacheRead::Malformed;
  return parse(content, map);
}

// Compact, no line break, members in key order (nlohmann keeps them sorted); text that is no
// valid UTF-8 is written with U+FFFD, so a write never fails on it.
bool WriteCache(const std::string& path, const json& entries, std::string* written) {
  std::string text = entries.dump(-1, ' ', false, json::error_handler_t::replace);
  // The exact text is handed back before the write, so the caller gets it even when the write
  // fails.
  if (written) *written = text;
  return win32::ReplaceFileContent(path.c_str(), text.data(), text.size(), false);
}

}  // namespace

std::string RegionCachePath() { return ProgramFolderAnsi() + "/ca.data"; }
std::string GamePathCachePath() { return ProgramFolderAnsi() + "/cagg.data"; }

CacheRead ParseRegionChoices(const std::string& content, std::map<std::u16string, RegionInfo>& choices) {
  return ParseEntries(content, choices, ReadRegionEntry);
}

CacheRead ParseGamePaths(const std::string& content, std::map<int, GamePathInfo>& paths) {
  return ParseEntries(content, paths, ReadGamePathEntry);
}

CacheRead ReadRegionChoices(const std::string& path, std::map<std::u16string, RegionInfo>& choices) {
  return ReadCache(path, choices, ParseRegionChoices);
}

CacheRead ReadGamePaths(const std::string& path, std::map<int, GamePathInfo>& paths) {
  return ReadCache(path, paths, ParseGamePaths);
}

bool WriteRegionChoices(const std::string& path, const std::map<std::u16string, RegionInfo>& choices,
                        std::string* written) {
  json entries = json::array();
  // Map order decides the array order: games by their wide name, and paths by id. The same content
  // therefore always writes the same text.
  for (const auto& [game, region] : choices)
    entries.push_back({{"cats", {{"catename", WideToUtf8(region.name)}, {"id", region.id}}}, {"gname", WideToUtf8(game)}});
  return WriteCache(path, entries, written);
}

bool WriteGamePaths(const std::string& path, const std::map<int, GamePathInfo>& paths, std::string* written) {
  json entries = json::array();
  for (const auto& [id, info] : paths)
    entries.push_back({{"id", id}, {"sga", {{"gamespth", WideToUtf8(info.path)}, {"id", info.id}}}});
  return WriteCache(path, entries, written);
}
