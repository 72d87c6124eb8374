/*
 * Converts between narrow and UTF-16 text with the Windows code-page calls. One helper per
 * direction first measures the output, then fills a buffer of that size.
 */
#include "TextConvert.h"

#include <windows.h>

namespace {

std::u16string ToWide(UINT codePage, const std::string& text) {
  if (text.empty()) return std::u16string();
  int inputSize = static_cast<int>(text.size());
  // A first call with no buffer returns the length needed; 0 means failure, so no second call is
  // made and the result is empty.
  int size = MultiByteToWideChar(codePage, 0, text.data(), inputSize, nullptr, 0);
  std::u16string out(static_cast<size_t>(size), u'\0');
  if (size > 0) size = MultiByteToWideChar(codePage, 0, text.data(), inputSize, out.data(), size);
  // Trims to what the second call wrote, which is empty if that call returns 0.
  out.resize(static_cast<size_t>(size));
  return out;
}

std::string ToNarrow(UINT codePage, const std::u16string& text) {
  if (text.empty()) return std::string();
  int inputSize = static_cast<int>(text.size());
  int size = WideCharToMultiByte(codePage, 0, text.data(), inputSize, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  if (size > 0) size = WideCharToMultiByte(codePage, 0, text.data(), inputSize, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<size_t>(size));
  return out;
}

}  // namespace

std::u16string AnsiToWide(const std::string& text) { return ToWide(CP_ACP, text); }
std::string WideToAnsi(const std::u16string& text) { return ToNarrow(CP_ACP, text); }
std::u16string Utf8ToWide(const std::string& text) { return ToWide(CP_UTF8, text); }
std::string WideToUtf8(const std::u16string& text) { return ToNarrow(CP_UTF8, text); }
