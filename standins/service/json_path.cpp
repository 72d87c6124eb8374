/*
 * Splits a path at its dots and walks every step but the last from the root with Child to reach
 * the parent. FindPath, ErasePath and SetPath then act on that last step. Only SetPath asks Child
 * to create what is missing.
 */
#include "json_path.h"

#include <vector>

namespace backend {
namespace {

std::vector<std::string> Steps(const std::string& path) {
  std::vector<std::string> steps;
  std::size_t start = 0;
  while (true) {
    const auto dot = path.find('.', start);
    // With no dot left, dot - start spans the rest of the path. An empty path or "a..b" yields
    // empty steps, which match only a member whose name is empty.
    steps.push_back(path.substr(start, dot - start));
    if (dot == std::string::npos) return steps;
    start = dot + 1;
  }
}

bool IsIndex(const std::string& step) {
  // At most nine digits, so stoul cannot overflow.
  return !step.empty() && step.size() < 10 && step.find_first_not_of("0123456789") == std::string::npos;
}

// The child `step` of `node`; with `make`, a missing object member is created.
nlohmann::json* Child(nlohmann::json& node, const std::string& step, bool make) {
  if (node.is_array()) {
    // An index at or past the end fails even when making, so SetPath cannot append to an array.
    if (!IsIndex(step) || std::stoul(step) >= node.size()) return nullptr;
    return &node[std::stoul(step)];
  }
  // Only a null turns into an object; a number or text on the way blocks the path.
  if (node.is_null() && make) node = nlohmann::json::object();
  if (!node.is_object()) return nullptr;
  if (!node.contains(step) && !make) return nullptr;
  return &node[step];
}

// The parent of the last step, and that step.
nlohmann::json* Parent(nlohmann::json& root, const std::string& path, bool make, std::string& last) {
  auto steps = Steps(path);
  last = steps.back();
  steps.pop_back();
  nlohmann::json* node = &root;
  for (const auto& step : steps) {
    node = Child(*node, step, make);
    if (!node) return nullptr;
  }
  return node;
}

}  // namespace

nlohmann::json* FindPath(nlohmann::json& root, const std::string& path) {
  std::string last;
  nlohmann::json* parent = Parent(root, path, false, last);
  return parent ? Child(*parent, last, false) : nullptr;
}

bool ErasePath(nlohmann::json& root, const std::string& path) {
  std::string last;
  nlohmann::json* parent = Parent(root, path, false, last);
  if (!parent || !Child(*parent, last, false)) return false;
  if (parent->is_array()) {
    // Erasing from an array moves the later elements down one index.
    parent->erase(std::stoul(last));
  } else {
    parent->erase(last);
  }
  return true;
}

bool SetPath(nlohmann::json& root, const std::string& path, nlohmann::json value) {
  std::string last;
  nlohmann::json* parent = Parent(root, path, true, last);
  nlohmann::json* target = parent ? Child(*parent, last, true) : nullptr;
  if (!target) return false;
  *target = std::move(value);
  return true;
}

}  // namespace backend
