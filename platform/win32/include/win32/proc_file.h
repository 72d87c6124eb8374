// Reading a /proc file whole. A process can end while its files are read, and the read then
// fails with ESRCH; iostreams turn that into an exception, so /proc is read with plain calls.
// For the layer and the stand-ins, which know they run on Linux.
#pragma once

#include <string>

namespace win32 {

// False when the file cannot be opened or a read fails.
bool ReadProcFile(const std::string& path, std::string& content);

}  // namespace win32
