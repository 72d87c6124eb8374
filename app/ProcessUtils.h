#pragma once

#include <string>

#include <windows.h>

// The first process of a snapshot whose executable file name is name (case kept); prints
// "找到进程: <name>" to standard output when found. processId is left as it was otherwise.
bool FindProcessByName(DWORD& processId, const std::string& name);
// Ends the process; false only when it cannot be opened.
bool KillProcessById(DWORD processId);
