// What a top-level exception filter may call on Linux, where it runs inside the fatal signal:
// each of these is async-signal-safe (no heap, no locks, no stdio). The Windows calls that
// create handles are not, since the handle table allocates and locks, so the crash path uses
// these in their place.
#pragma once

#include "exceptions.h"

namespace win32 {

// Creates or replaces the file at path and writes the crash dump of the faulting thread, in the
// layout of win32/crash_dump_format.h. A symbolic link (or a FIFO) at path is replaced by the
// file, never followed. False when the file cannot be created or written whole.
bool WriteCrashDump(LPCWSTR path, const EXCEPTION_POINTERS* exception);

// The first process, in ascending id order, whose image name is name byte for byte (the name a
// process snapshot gives; zombies skipped).
bool FindProcessIdByImageName(const char* name, DWORD* processId);

// Ends the process, as TerminateProcess does; false when it cannot be signalled.
bool KillProcessId(DWORD processId);

// Writes the terminated text to standard output.
void WriteStandardOutput(const char* text);

}  // namespace win32
