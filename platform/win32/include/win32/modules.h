// Shared objects under their Windows file names (dlopen and dlsym underneath), and the built-in
// modules "kernel32", "ntdll" and "user32", whose exports are the layer's own functions.
#pragma once

#include "types.h"

// A bare name is looked for in the executable's folder, never in the working folder.
HMODULE LoadLibraryW(LPCWSTR fileName);
HMODULE LoadLibraryA(LPCSTR fileName);
HMODULE GetModuleHandleW(LPCWSTR moduleName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);
// With a null module: the running executable, resolved through /proc/self/exe.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
