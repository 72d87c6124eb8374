// UTF-8 <-> UTF-16 for the layer's own use (paths, names). Invalid input becomes U+FFFD.
#pragma once

#include <string>

namespace win32 {

std::u16string Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::u16string& text);

// Strict forms: false on invalid input.
bool DecodeUtf8(const char* text, size_t size, std::u16string& out);
bool EncodeUtf8(const char16_t* text, size_t size, std::string& out);

// Terminated UTF-16 into a caller's buffer as terminated UTF-8, with no heap, for the crash
// path; unpaired surrogates become U+FFFD. False when it does not fit.
bool EncodeUtf8To(const char16_t* text, char* out, size_t capacity);

}  // namespace win32
