// Text helpers of the kit: conversions at its boundary and the case-blind comparison that
// resource names and class names use.
#pragma once

#include <string>

#include <windows.h>

namespace SOUI {

std::u16string S_CA2W(const std::string& text, UINT codePage = CP_ACP);
std::string S_CW2A(const std::u16string& text, UINT codePage = CP_ACP);

// Lower-cases ASCII letters only: resource and class names are ASCII.
std::u16string StrLowerAscii(std::u16string text);
bool StrEqualNoCase(const std::u16string& a, const std::u16string& b);
// Ordinal comparison of two null-terminated wide texts, as wcscmp does.
int StrCompare(const char16_t* a, const char16_t* b);
// Decimal integer at the start of the text, as the C library's atoi reads it.
int StrToInt(const std::u16string& text);
// Without leading and trailing blanks, tabs and line ends.
std::u16string StrTrim(const std::u16string& text);

}  // namespace SOUI
