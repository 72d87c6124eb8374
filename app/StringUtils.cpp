/*
 * Splits text on any of a set of delimiter characters.
 */
#include "StringUtils.h"

int SplitString(const std::string& text, const std::string& delimiters, std::vector<std::string>& pieces) {
  size_t start = text.find_first_not_of(delimiters);
  while (start != std::string::npos) {
    size_t end = text.find_first_of(delimiters, start);
    pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    // Example: "a,,b" with "," pushes "a", skips both commas from index 1 to 3, pushes "b", then
    // npos ends the loop.
    start = end == std::string::npos ? end : text.find_first_not_of(delimiters, end);
  }
  return static_cast<int>(pieces.size());
}
