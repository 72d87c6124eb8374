#pragma once

#include <string>

namespace win32 {

// The executable's path and folder, from /proc/self/exe (links resolved).
const std::string& ExecutablePath();
std::string ExecutableFolder();

}  // namespace win32
