// A settings-like file's whole content, read and replaced.
//
// Replacing: readers, and a crash, see either the old content or the new, never part of one: a
// temporary file in the file's folder is written, flushed to disk and renamed over the file
// (on Windows: a temporary file, FlushFileBuffers and MoveFileExW with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH). A symbolic link stays: its target is
// replaced. When the folder refuses the temporary file but the file itself may be written, the
// file is rewritten in place (truncated, written, flushed), which is not atomic but keeps the
// settings of a user who may write the file and not its folder.
//
// Only regular files are read or replaced: a FIFO or a device would block the reader or take
// the content away, so it counts as a file that cannot be opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "types.h"

namespace win32 {

// ownerOnly: the file may be read and written by its owner alone (mode 0600), from the moment
// it exists (rewritten in place: made so when this process owns it). False with GetLastError
// on failure; the target is then unchanged (unless a rewrite in place failed midway) and no
// temporary file is left.
bool ReplaceFileContent(const char* path, const void* data, size_t size, bool ownerOnly);

// The whole content of a regular file, following links; false with GetLastError when it is
// missing, not a regular file, cannot be read, or holds more than maxSize bytes
// (ERROR_FILE_TOO_LARGE: no more than maxSize + 1 bytes are read to find that out).
bool ReadFileContent(const char* path, std::string& content, size_t maxSize = SIZE_MAX);

}  // namespace win32
