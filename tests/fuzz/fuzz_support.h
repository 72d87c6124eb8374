// What the fuzz targets share: a private scratch folder for the readers that take a file, and
// the input as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

// The key pair aes.dll enciphers and deciphers with in a fuzz run (its PARVO_AES_KEY); the seeds
// of make_seeds.py are enciphered with it.
constexpr const char* kCipherKey = "000102030405060708090a0b0c0d0e0f:f0e0d0c0b0a090807060504030201000";

// A folder of this process's own, made on first use and left for the system's cleaning.
const std::string& ScratchFolder();

// Replaces the scratch folder's file `name` with the bytes; returns its path.
std::string WriteScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size);

inline std::string Text(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzzsupport
