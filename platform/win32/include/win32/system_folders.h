// The system folder under the stand-in system root, and the user's temporary folder.
#pragma once

#include "types.h"

// "<system root>/system32", with its drivers folder made where missing. The length without the terminator; when the buffer is too small,
// the size it needs with the terminator, and nothing written.
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
// A folder of the user's own, mode 0700, ending in the separator: "<base>/parvo-<uid>/" under
// $TMPDIR (else /tmp), created when missing. When another user owns that one, or it is no
// folder (a link), the user's runtime folder "$XDG_RUNTIME_DIR/parvo/" serves, else a fresh
// "<base>/parvo-<uid>-XXXXXX/" kept for the process; the choice and why are written to the
// debug output. 0 with ERROR_ACCESS_DENIED when no private folder can be had. Lengths as
// GetSystemDirectoryA.
DWORD GetTempPathA(DWORD size, LPSTR buffer);
