#pragma once

#include <windows.h>

// Sets CrashFilter as the top-level exception filter and keeps it there for the whole run.
bool InstallCrashHandler();
// Writes CrashDumpFile.dmp beside the executable, ends the companion processes ("vantor.exe",
// then "vozoviri.exe") and ends the program with "Fatal Error". It runs inside the fatal
// signal, so it makes only async-signal-safe calls.
LONG WINAPI CrashFilter(EXCEPTION_POINTERS* exception);
// Sends every later SetUnhandledExceptionFilter of the process to
// BlockedSetUnhandledExceptionFilter, so no library replaces the filter; true when done.
bool DisableSetUnhandledExceptionFilter();
// Ignores its filter and returns none.
LPTOP_LEVEL_EXCEPTION_FILTER WINAPI BlockedSetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);
// Writes a crash dump of the process to the file; async-signal-safe.
bool WriteMiniDump(LPCWSTR path, EXCEPTION_POINTERS* exception);
