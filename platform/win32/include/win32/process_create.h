// Starting a program. The module and its arguments come from the application name and the
// command line as Windows splits them (quotes, backslashes before quotes, an unquoted path with
// blanks tried blank by blank); the program is started directly, never through a shell.
#pragma once

#include "types.h"

#define CREATE_SUSPENDED 0x00000004
#define DETACHED_PROCESS 0x00000008
#define CREATE_NEW_CONSOLE 0x00000010
#define CREATE_NO_WINDOW 0x08000000
#define CREATE_UNICODE_ENVIRONMENT 0x00000400

#define STARTF_USESHOWWINDOW 0x00000001
#define STARTF_USESTDHANDLES 0x00000100

struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  BYTE* lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// Starts the program and fills `information` with a process handle and a thread handle, both
// signalled when the program ends (GetExitCodeProcess then gives its status); the caller closes
// both. `inheritHandles` FALSE: the child gets no descriptor of ours besides its standard
// streams. `environment`: a block of "NAME=value" texts ending in an empty one (UTF-16 with
// CREATE_UNICODE_ENVIRONMENT, otherwise narrow), or null for ours. `currentDirectory`: the
// child's working folder, or null for ours. The process attributes, the other creation flags
// and the start-up information are not used. FALSE with ERROR_FILE_NOT_FOUND,
// ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT, ERROR_DIRECTORY or ERROR_INVALID_PARAMETER.
// With PARVO_SHELL_RECORD=<file> the call is also appended to that file as one JSON line.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION information);
