// The query part of a request target, as the API reads it: the raw text (what tests compare)
// and its key=value pairs in order, percent-decoded.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace backend {

struct Query {
  std::string raw;
  std::vector<std::pair<std::string, std::string>> params;

  // The first value of `key`, or null when the query has no such key.
  const std::string* Find(const std::string& key) const;
};

// Splits a request target into its path and its query (the text after the first "?").
void SplitTarget(const std::string& target, std::string& path, Query& query);

}  // namespace backend
