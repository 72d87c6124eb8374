// Text forms of the 28-byte socket address field: "IP:PORT", IPv6 as "[addr]:port".
#pragma once

#include <cstdint>
#include <string>

#include "driver_records.h"

namespace kestrixd {

bool ParseSocketAddress(const std::string& text, std::uint8_t (&address)[kAddressSize]);
std::string FormatSocketAddress(const std::uint8_t* address);
std::uint16_t AddressFamily(const std::uint8_t* address);

}  // namespace kestrixd
