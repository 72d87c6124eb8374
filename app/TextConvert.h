// The program's one pair of conversions between narrow and wide (UTF-16) text. Narrow text is
// in the system's ANSI code page or in UTF-8; invalid input becomes U+FFFD, never an error.
#pragma once

#include <string>

std::u16string AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::u16string& text);
std::u16string Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::u16string& text);
