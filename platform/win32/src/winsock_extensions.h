// The Winsock extension functions, found by their GUIDs.
#pragma once

#include "win32/types.h"

namespace win32 {

// The function's address, or null for a GUID the layer does not know.
void* FindExtensionFunction(const GUID& id);

}  // namespace win32
