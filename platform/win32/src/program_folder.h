#pragma once

#include <string>

namespace win32 {

// The executable's path and folder, from /proc/self/exe (links resolved).
const std::string& ExecutablePath();
// The same path as UTF-16, computed once; reading it afterwards is async-signal-safe.
const std::u16string& ExecutablePathWide();
std::string ExecutableFolder();

}  // namespace win32
