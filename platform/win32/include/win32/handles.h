// Kernel handles. A valid handle is never 0 or -1, and no value is reused within a process.
#pragma once

#include "types.h"

BOOL CloseHandle(HANDLE handle);
