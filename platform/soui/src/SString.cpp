/*
 * Text helpers: code page conversions between UTF-16 and narrow strings, plus ASCII-only case
 * folding, comparison, trimming and integer parsing.
 */
#include "soui/SString.h"

#include <cstdlib>

namespace SOUI {

std::u16string S_CA2W(const std::string& text, UINT codePage) {
  if (text.empty()) return std::u16string();
  // Two passes: the first, with no buffer, returns the needed length in UTF-16 units, and the
  // second fills a string of that length. Empty input returns early and skips both calls.
  int size = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(size), u'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string S_CW2A(const std::u16string& text, UINT codePage) {
  if (text.empty()) return std::string();
  // The same two-pass sizing, here counting bytes in the target code page.
  int size = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::u16string StrLowerAscii(std::u16string text) {
  // Only A to Z change; every other character, non-ASCII letters included, keeps its case.
  for (auto& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return text;
}

bool StrEqualNoCase(const std::u16string& a, const std::u16string& b) {
  // Lengths are compared first, so strings of different sizes skip both lowered copies.
  return a.size() == b.size() && StrLowerAscii(a) == StrLowerAscii(b);
}

int StrCompare(const char16_t* a, const char16_t* b) {
  // Stops at the first differing or terminating unit and returns the difference, so 0 means equal
  // and "ab" against "abc" gives 0 minus 'c', which is negative.
  for (; *a && *a == *b; ++a, ++b) {
  }
  return static_cast<int>(*a) - static_cast<int>(*b);
}

// atoi on the UTF-8 form reads leading digits only: "12px" gives 12, and text with no number gives
// 0.
int StrToInt(const std::u16string& text) { return std::atoi(S_CW2A(text, CP_UTF8).c_str()); }

std::u16string StrTrim(const std::u16string& text) {
  // The blanks are space, tab, CR and LF; an all-blank string gives an empty one.
  const char16_t* blanks = u" \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::u16string::npos) return std::u16string();
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

}  // namespace SOUI
