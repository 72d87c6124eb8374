/*
 * Base64 conversion between raw bytes and text. Encoding turns each three bytes into four alphabet
 * characters and pads a short tail with '='. Decoding runs the reverse through a 256-entry sextet
 * table built at compile time, and rejects any text that is not the one canonical encoding of its
 * bytes.
 */
#include "base64.h"

#include <cstdint>

namespace aes {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The sextet of each character, or -1 outside the alphabet ('=' included).
struct SextetTable {
  signed char of[256];
  constexpr SextetTable() : of() {
    for (int c = 0; c < 256; ++c) of[c] = -1;
    for (int i = 0; i < 64; ++i) of[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  }
};
constexpr SextetTable kSextets;

int SextetOf(char c) { return kSextets.of[static_cast<unsigned char>(c)]; }

}  // namespace

std::string Base64Encode(const std::string& bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The last group may hold one or two bytes, and the missing ones enter the group as zero.
    std::size_t count = bytes.size() - i < 3 ? bytes.size() - i : 3;
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      group = group << 8 | (j < count ? static_cast<std::uint8_t>(bytes[i + j]) : 0u);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      // A group of count bytes yields count + 1 characters: one byte gives two characters and
      // "==", two bytes give three and "=".
      text += j <= count ? kAlphabet[group >> (18 - 6 * j) & 0x3F] : '=';
    }
  }
  return text;
}

bool Base64Decode(std::string_view text, std::string& bytes) {
  if (text.size() % 4 != 0) return false;
  std::size_t padding = 0;
  // Only the final two characters can be padding, because an '=' anywhere else maps to -1 and
  // fails below.
  if (!text.empty() && text[text.size() - 1] == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  // Eight characters ending in one '=' give 8 / 4 * 3 - 1 = 5 bytes.
  std::string decoded(text.size() / 4 * 3 - padding, '\0');
  char* out = &decoded[0];
  const char* in = text.data();
  // Every group but the last one is four sextets, three whole bytes.
  std::size_t whole = text.empty() ? 0 : text.size() - 4;
  for (std::size_t i = 0; i < whole; i += 4, out += 3) {
    int a = SextetOf(in[i]), b = SextetOf(in[i + 1]), c = SextetOf(in[i + 2]), d = SextetOf(in[i + 3]);
    // An invalid sextet is -1, so the OR of the four is negative when any of them is.
    if ((a | b | c | d) < 0) return false;
    std::uint32_t group = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
    out[0] = static_cast<char>(group >> 16);
    out[1] = static_cast<char>(group >> 8 & 0xFF);
    out[2] = static_cast<char>(group & 0xFF);
  }
  if (text.empty()) {
    bytes.swap(decoded);
    return true;
  }
  std::uint32_t group = 0;
  for (std::size_t j = 0; j < 4; ++j) {
    int sextet = j < 4 - padding ? SextetOf(in[whole + j]) : 0;
    if (sextet < 0) return false;
    group = group << 6 | static_cast<std::uint32_t>(sextet);
  }
  // With two '=' only the top byte is kept, so the low 16 bits must be zero; with one '=' the low
  // 8 must be. A set bit there would let two texts decode alike.
  std::uint32_t unusedBits = padding == 2 ? 0xFFFF : padding == 1 ? 0xFF : 0;
  if (group & unusedBits) return false;
  for (std::size_t j = 0; j < 3 - padding; ++j) out[j] = static_cast<char>(group >> (16 - 8 * j) & 0xFF);
  bytes.swap(decoded);
  return true;
}

}  // namespace aes
