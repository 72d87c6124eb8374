// Opening a document through the desktop's opener. The layer opens web addresses only: an
// absolute http or https URL goes to xdg-open (the first in PATH) as one argument, never
// through a shell; any other text fails as Windows reports a file it cannot find or a type
// with no program.
#pragma once

#include "win32/types.h"

// Results of ShellExecute at or below 32 are failures.
#define SE_ERR_FNF 2
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_NOASSOC 31

// A value above 32 when the opener was started and did not fail within 2 seconds (it may still
// run then: some openers wait for the browser); otherwise SE_ERR_FNF (the text is no URL, or
// there is no opener), SE_ERR_NOASSOC (another scheme or another verb, or the opener ended with
// a non-zero status: it could not open the address) or SE_ERR_ACCESSDENIED, with the matching
// error in GetLastError. With PARVO_SHELL_RECORD=<file> in the environment
// the call is appended to that file as one JSON line and nothing is opened.
HINSTANCE ShellExecuteW(HWND window, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT showCommand);
