// Lower-case hex text of bytes, as the control interface carries them.
#pragma once

#include <string>

#include "driver_records.h"

namespace kestrixd {

std::string ToHex(const std::uint8_t* data, std::size_t size);
inline std::string ToHex(const Bytes& bytes) { return ToHex(bytes.data(), bytes.size()); }
// Upper or lower case, no separators; false on odd length or other characters.
bool FromHex(const std::string& text, Bytes& bytes);

}  // namespace kestrixd
