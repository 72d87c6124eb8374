/*
 * Builds the paths of the companion's files in the user's temporary folder and writes a JSON
 * object to such a path as indented text.
 */
#include "CompanionFile.h"

#include <cstdio>

#include <nlohmann/json.hpp>
#include <windows.h>

#include "app/TraceLog.h"

bool CompanionFilePath(const char* name, std::string& path) {
  char folder[MAX_PATH] = {};
  DWORD length = GetTempPathA(MAX_PATH, folder);
  // 0 means the call failed, and MAX_PATH or more means the folder did not fit the buffer.
  if (length == 0 || length >= MAX_PATH) {
    CTraceLog::GetInstance()->Trace(TRACE_ERROR,
                                    "companion files: no temporary folder of the user's own (error %u): %s not written",
                                    static_cast<unsigned>(GetLastError()), name);
    return false;
  }
  path = std::string(folder, length) + name;
  return true;
}

bool WriteJsonFile(const std::string& path, const nlohmann::json& object) {
  std::string text;
  try {
    // dump throws, for instance on a string that is not valid UTF-8, and nothing is written then.
    text = object.dump(4);
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose runs even after a short write, and success needs both the write and the close.
  return std::fclose(file) == 0 && written;
}
