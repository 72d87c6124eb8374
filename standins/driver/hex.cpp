/*
 * Converts bytes to lower-case hex, two digits per byte with the high nibble first, so 0x3c gives
 * "3c". Parsing accepts either case.
 */
#include "hex.h"

namespace kestrixd {
namespace {
int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string ToHex(const std::uint8_t* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    text[i * 2] = digits[data[i] >> 4];
    text[i * 2 + 1] = digits[data[i] & 15];
  }
  return text;
}

// An odd length fails before bytes is touched; a bad digit fails with bytes already resized and
// partly filled.
bool FromHex(const std::string& text, Bytes& bytes) {
  if (text.size() % 2) return false;
  bytes.resize(text.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    int high = Nibble(text[i * 2]), low = Nibble(text[i * 2 + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return true;
}

}  // namespace kestrixd
