// Dotted paths into a JSON value, array elements by index: "data.cate.0.id".
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace backend {

// The value at `path`, or null when there is none.
nlohmann::json* FindPath(nlohmann::json& root, const std::string& path);
// Removes the value at `path`; false when there is none.
bool ErasePath(nlohmann::json& root, const std::string& path);
// Puts `value` at `path`, making the missing objects on the way; false when the way is blocked
// by a value that is neither an object nor an array holding that index.
bool SetPath(nlohmann::json& root, const std::string& path, nlohmann::json value);

}  // namespace backend
