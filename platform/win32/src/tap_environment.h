// The connection tap for the programs the layer starts: while the driver service runs, a program
// is started with libkestrixtap.so (from the program folder) preloaded and the driver stand-in's
// tap socket named, so that the driver sees its connections as the Windows driver sees every
// program's, without asking.
#pragma once

#include <string>
#include <vector>

namespace win32 {

// Adds the tap to an environment of "NAME=value" entries when the driver service runs.
void AddConnectionTap(std::vector<std::string>& environment);

}  // namespace win32
