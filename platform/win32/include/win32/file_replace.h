// Replacing a file's whole content so that readers, and a crash, see either the old content or
// the new, never part of one: a temporary file in the same folder is written, flushed to disk
// and renamed over the target (on Windows: a temporary file, FlushFileBuffers and
// MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH).
#pragma once

#include <cstddef>

#include "types.h"

namespace win32 {

// ownerOnly: the file may be read and written by its owner alone (mode 0600), from the moment
// it exists. False with GetLastError on failure; the target is then unchanged and no temporary
// file is left.
bool ReplaceFileContent(const char* path, const void* data, size_t size, bool ownerOnly);

}  // namespace win32
