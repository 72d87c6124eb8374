// Byte strings for record tests: hex text in, bytes out.
#pragma once

#include <cctype>
#include <string>
#include <vector>

#include "win32/types.h"

namespace nfapi_test {

// Spaces are ignored, so fields can be written apart.
inline std::vector<BYTE> Hex(const std::string& text) {
  std::vector<BYTE> bytes;
  std::string digits;
  for (char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    bytes.push_back(static_cast<BYTE>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

inline std::string Zeros(int count) { return std::string(static_cast<std::size_t>(count) * 2, '0'); }

template <class T>
std::vector<BYTE> BytesOf(const T& value) {
  const BYTE* at = reinterpret_cast<const BYTE*>(&value);
  return std::vector<BYTE>(at, at + sizeof value);
}

}  // namespace nfapi_test
