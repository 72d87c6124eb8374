#pragma once

#include <cstddef>

namespace win32 {

// Writes every byte, retrying short writes; async-signal-safe. False on an error.
bool WriteAll(int fd, const void* data, size_t size);

}  // namespace win32
