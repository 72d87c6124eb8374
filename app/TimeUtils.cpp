/*
 * Reads the C runtime's 64-bit clock as unsigned whole seconds.
 */
#include "TimeUtils.h"

#include <windows.h>

std::uint64_t GetUnixTime() { return static_cast<std::uint64_t>(_time64(nullptr)); }
