// What the fuzz targets share: a private scratch folder for the readers that take a file, and
// the input as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

// A folder of this process's own, made on first use and left for the system's cleaning.
const std::string& ScratchFolder();

// Replaces the scratch folder's file `name` with the bytes; returns its path.
std::string WriteScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size);

inline std::string Text(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzzsupport
