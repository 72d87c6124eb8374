// The system folder under the stand-in system root, and the user's temporary folder.
#pragma once

#include "types.h"

// "<system root>/system32", with its drivers folder made where missing. The length without the terminator; when the buffer is too small,
// the size it needs with the terminator, and nothing written.
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
// A folder of the user's own, mode 0700, under $TMPDIR (else /tmp): "<base>/parvo-<uid>/",
// ending in the separator. Created when missing; refused (0, ERROR_ACCESS_DENIED) when another
// user owns it or it is no folder. Lengths as GetSystemDirectoryA.
DWORD GetTempPathA(DWORD size, LPSTR buffer);
