// Console control handlers. A terminal's Ctrl-C (SIGINT) arrives as CTRL_C_EVENT and a request
// to end (SIGTERM) as CTRL_CLOSE_EVENT; as on Windows, the handlers run on a thread of their own,
// the newest first, until one returns TRUE. When none does, the signal ends the process.
#pragma once

#include "types.h"

#define CTRL_C_EVENT 0
#define CTRL_BREAK_EVENT 1
#define CTRL_CLOSE_EVENT 2

using PHANDLER_ROUTINE = BOOL (*)(DWORD controlType);

// Adds (add TRUE) or removes a handler; FALSE when the signals cannot be watched.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);
