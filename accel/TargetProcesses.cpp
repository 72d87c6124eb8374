/*
 * Splits the catalogue's comma-separated process list and tests an image path against it. Names
 * are compared as bytes with only ASCII letters folded, so a name with non-ASCII letters must
 * match the path's case exactly.
 */
#include "TargetProcesses.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringAsciiCase(const char* a, const char* b, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

}  // namespace

std::string TrimWhitespace(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::vector<std::string> SplitProcessList(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start < text.size()) {
    size_t comma = text.find(',', start);
    size_t end = comma == std::string::npos ? text.size() : comma;
    std::string name = TrimWhitespace(text.substr(start, end - start));
    if (!name.empty()) names.push_back(name);
    // A trailing comma ends the loop with start at the text's size, so "a.exe," gives one name and
    // ",," gives none.
    start = comma == std::string::npos ? text.size() : comma + 1;
  }
  return names;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size() * 4 / 3);
  for (char16_t unit : text) {
    unsigned c = unit;
    if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) {
      out += "\xEF\xBF\xBD";
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // U+00E9, for example, gives 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool MatchesTargetName(const std::string& path, const std::vector<std::string>& names) {
  for (const std::string& name : names)
    if (name.size() <= path.size() &&
        EqualsIgnoringAsciiCase(name.data(), path.data() + path.size() - name.size(), name.size()))
      return true;
  return false;
}
