#pragma once

#include <windows.h>

// Finding and ending processes by name. Each is async-signal-safe, so the crash filter ends the
// companions the same way as the rest of the program.

// The first process, in ascending id order, whose executable file name is name (case kept);
// prints "找到进程: <name>" to standard output when found. processId is left as it was otherwise.
bool FindProcessByName(DWORD& processId, const char* name);
// Ends the process; false when it cannot be signalled.
bool KillProcessById(DWORD processId);
// Ends the first process named "vantor.exe", then the first named "vozoviri.exe" (the older
// companion first: the newer one's watchdog could otherwise start it again), printing
// "找到进程: <name>" for each found.
void EndCompanionsByName();
