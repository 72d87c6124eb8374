/*
 * Splits each version at dots, pads the shorter list with "0" components, and compares pair by
 * pair, stopping at the first difference.
 */
#include "VersionCompare.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<std::string> Components(const std::string& version) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (true) {
    std::string::size_type dot = version.find('.', start);
    // Adjacent or trailing dots give empty components: "1..2" splits into "1", "" and "2", and ""
    // gives a single empty one.
    parts.push_back(version.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

bool IsDecimal(const std::string& text) {
  // An empty component is not decimal, so "" against "0" compares as bytes and "" is below.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Decimal digits of any length compare by value: leading zeros go, then the longer is larger.
int CompareNumbers(const std::string& a, const std::string& b) {
  // For an all-zero text, find_first_not_of gives npos and min clamps it to the size, so "000"
  // becomes "" and equals "0".
  std::string x = a.substr(std::min(a.find_first_not_of('0'), a.size()));
  std::string y = b.substr(std::min(b.find_first_not_of('0'), b.size()));
  // "010" against "9" becomes "10" against "9"; the longer wins, giving 1.
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  return x.compare(y);
}

}  // namespace

int CompareVersions(const std::string& a, const std::string& b) {
  std::vector<std::string> left = Components(a), right = Components(b);
  size_t count = std::max(left.size(), right.size());
  left.resize(count, "0");
  right.resize(count, "0");
  for (size_t i = 0; i < count; ++i) {
    // A pair with any non-digit compares as bytes, so "1a" against "10" is decided at 'a' against
    // '0'.
    int order = IsDecimal(left[i]) && IsDecimal(right[i]) ? CompareNumbers(left[i], right[i]) : left[i].compare(right[i]);
    // string::compare may return any magnitude, so the result is reduced to -1 or 1.
    if (order != 0) return order < 0 ? -1 : 1;
  }
  return 0;
}
