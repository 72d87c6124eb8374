// Process names in extended and binding rules go to the driver lower-cased and without their
// drive, from the first backslash on.
#pragma once

#include "win32/types.h"

namespace nfapi {

// name holds at most `capacity` characters, zero-terminated within them when shorter.
void NormaliseProcessName(WCHAR* name, int capacity);

}  // namespace nfapi
