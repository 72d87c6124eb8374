// Where the companion files live and the one form in which they are written.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

// The user's temporary folder (GetTempPathA) followed by name; false, said in the trace log,
// when there is none.
bool CompanionFilePath(const char* name, std::string& path);
// Creates or truncates the file and writes the object indented by 4 spaces, members in byte
// order of their keys, ": " between key and value, UTF-8 unescaped, no line break at the end.
// False when the file cannot be written or a text is no valid UTF-8.
bool WriteJsonFile(const std::string& path, const nlohmann::json& object);
