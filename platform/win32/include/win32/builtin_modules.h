// The modules Windows always has loaded ("kernel32", "ntdll", "user32"). On Linux their exports
// are functions of our own layers, found by name through GetProcAddress.
#pragma once

#include "types.h"

namespace win32 {

// module: "kernel32", "ntdll" or "user32" (no extension). Layers above the Win32 subset, such
// as the window kit for "user32", register what they implement at start-up.
void RegisterBuiltinExport(const char* module, const char* name, FARPROC function);

}  // namespace win32
