// The AES-128 key and IV the library enciphers with: PARVO_AES_KEY ("<32 hex key>:<32 hex iv>")
// when set, otherwise AesKey and AesIv of Config/service.ini in the library's own folder.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace aes {

struct CipherKey {
  std::array<std::uint8_t, 16> key{};
  std::array<std::uint8_t, 16> iv{};
};

// False when no valid pair is configured; a malformed override is not replaced by the file.
bool LoadCipherKey(CipherKey& out);

// 32 hex digits (either case) into 16 bytes; false on anything else.
bool ParseHex16(const std::string& text, std::array<std::uint8_t, 16>& out);

}  // namespace aes
