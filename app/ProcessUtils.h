#pragma once

#include <string>

#include <windows.h>

// The first process of a snapshot whose executable file name is name (case kept); prints
// "找到进程: <name>" to standard output when found. processId is left as it was otherwise.
bool FindProcessByName(DWORD& processId, const std::string& name);
// Ends the process; false only when it cannot be opened.
bool KillProcessById(DWORD processId);
// Ends the first process named "vantor.exe", then the first named "vozoviri.exe" (the older
// companion first: the newer one's watchdog could otherwise start it again), printing
// "找到进程: <name>" for each found. Async-signal-safe, so the crash filter calls it too.
void EndCompanionsByName();
