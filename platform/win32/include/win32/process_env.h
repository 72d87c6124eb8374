// The process's working folder.
#pragma once

#include "types.h"

// FALSE with the error of the failed change (the folder stays as it was).
BOOL SetCurrentDirectoryW(LPCWSTR path);
// The folder into `buffer` (`size` characters); the characters needed, terminator included,
// when it does not fit; 0 on failure.
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
