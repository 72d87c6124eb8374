#pragma once

#include <cstdint>

// Whole seconds since 1970-01-01 00:00:00 UTC.
std::uint64_t GetUnixTime();
