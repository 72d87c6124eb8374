/*
 * Produces the device id and keeps it stable. GetDeviceId reads the "ud" text of fuuid.json
 * through ReadDeviceId. When that read fails, it makes a new id with FormatGuid and writes it back
 * through WriteJsonFile. Two mutexes keep the shared GUID buffer and the cached first-read id
 * consistent across threads.
 */
#include "DeviceId.h"

#include <cstdio>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>
#include <windows.h>

#include "CompanionFile.h"
#include "app/FileUtils.h"

namespace {

std::mutex g_guidMutex;
// Holds the last GUID text: 36 characters and a terminator fit in 64 bytes.
char g_guidText[64];

std::mutex g_deviceIdMutex;
std::optional<std::string> g_firstReadId;

// The "ud" text of the file; false when it is missing or malformed.
bool ReadDeviceId(const std::string& path, std::string& id) {
  std::string text;
  if (!ReadFileToString(path, text)) return false;
  nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
  // With exceptions turned off, bad JSON parses to a discarded value, which is no object, so it
  // fails here rather than throwing.
  if (!record.is_object() || !record.contains("ud") || !record["ud"].is_string()) return false;
  id = record["ud"].get<std::string>();
  return true;
}

}  // namespace

std::string FormatGuid() {
  CoInitialize(nullptr);
  GUID guid;
  std::lock_guard lock(g_guidMutex);
  if (SUCCEEDED(CoCreateGuid(&guid)))
    std::snprintf(g_guidText, sizeof g_guidText, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  CoUninitialize();
  // The text is copied into the returned string while the lock is still held.
  return g_guidText;
}

std::string GetDeviceId() {
  // One caller at a time, so that two first calls never make two ids.
  std::lock_guard lock(g_deviceIdMutex);
  std::string path;
  bool havePath = CompanionFilePath("fuuid.json", path);
  std::string id;
  if (havePath && ReadDeviceId(path, id)) {
    // Only the first successful read is cached. Later reads must still parse, but their content is
    // ignored.
    if (!g_firstReadId) g_firstReadId = id;
    return *g_firstReadId;
  }
  // Reached when the path or file is missing or malformed. The new id is not cached.
  id = FormatGuid();
  if (havePath) WriteJsonFile(path, nlohmann::json{{"ud", id}});
  return id;
}
