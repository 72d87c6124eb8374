/*
 * Splits a request target at its first "?" and breaks the query into key=value pairs, decoding
 * both sides as HTML forms do. Find scans those pairs in order, so with duplicate keys only the
 * earliest value is found.
 */
#include "query.h"

#include <cctype>
#include <cstdlib>

namespace backend {
namespace {

// "%41" becomes "A" and "+" a blank, as HTML forms encode; a "%" not followed by two hex digits
// stays as it is.
std::string Decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      // Two hex digits become one byte: "%2F" gives strtol("2F") = 47, a "/", and i skips past
      // both digits.
      out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

const std::string* Query::Find(const std::string& key) const {
  for (const auto& param : params) {
    // The pointer points into params, so it holds only until the query is changed or split again.
    if (param.first == key) return &param.second;
  }
  return nullptr;
}

void SplitTarget(const std::string& target, std::string& path, Query& query) {
  const auto mark = target.find('?');
  path = target.substr(0, mark);
  // Without a "?", raw stays empty and the loop below adds no pairs.
  query.raw = mark == std::string::npos ? std::string() : target.substr(mark + 1);
  query.params.clear();
  std::size_t start = 0;
  while (start < query.raw.size()) {
    auto end = query.raw.find('&', start);
    if (end == std::string::npos) end = query.raw.size();
    const std::string pair = query.raw.substr(start, end - start);
    // Empty pieces from "&&" or a trailing "&" are skipped, and a piece without "=" gets an empty
    // value: "x=1&&y" gives ("x", "1") and ("y", "").
    if (!pair.empty()) {
      const auto equals = pair.find('=');
      query.params.emplace_back(Decode(pair.substr(0, equals)),
                                equals == std::string::npos ? std::string() : Decode(pair.substr(equals + 1)));
    }
    start = end + 1;
  }
}

}  // namespace backend
