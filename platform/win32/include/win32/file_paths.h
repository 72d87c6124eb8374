// Whole-file copies and path queries. Paths are Linux paths, except where said.
#pragma once

#include "types.h"

// Copies the content and the permission bits; with failIfExists an existing destination is
// left alone (ERROR_FILE_EXISTS). The destination appears whole or not at all.
BOOL CopyFileA(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists);
// Shell's path test: true when a file or folder is there.
BOOL PathFileExistsA(LPCSTR path);
// This system has no short (8.3) names, so the long form of an existing path is the path
// itself; it may be a Linux path or a drive-letter path ("C:\usr\bin\curl"). 0 with
// ERROR_FILE_NOT_FOUND when nothing is there; lengths as GetSystemDirectoryA, in characters.
DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD size);
