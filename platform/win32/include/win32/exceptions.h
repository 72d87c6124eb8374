// Unhandled exceptions as a top-level filter sees them, and the fatal application exit.
// On Linux the unhandled exceptions are the fatal signals SIGSEGV, SIGBUS, SIGFPE, SIGILL and
// SIGABRT. The filter runs on the faulting thread, inside the signal, on the alternate signal
// stack that every thread of the layer (and the thread that sets the filter) has, so a stack
// overflow reaches it too. Inside the signal a filter may only make async-signal-safe calls:
// those of win32/fault_safe.h, GetModuleFileNameW with no module, GetCurrentThreadId,
// GetCurrentProcessId and FatalAppExitW.
#pragma once

#include "types.h"

#define EXCEPTION_ACCESS_VIOLATION 0xC0000005u
#define EXCEPTION_IN_PAGE_ERROR 0xC0000006u
#define EXCEPTION_ILLEGAL_INSTRUCTION 0xC000001Du
#define EXCEPTION_FLT_INVALID_OPERATION 0xC0000090u
#define EXCEPTION_INT_DIVIDE_BY_ZERO 0xC0000094u
#define EXCEPTION_INT_OVERFLOW 0xC0000095u
#define STATUS_STACK_BUFFER_OVERRUN 0xC0000409u  // what abort() raises on Windows
#define STATUS_FATAL_APP_EXIT 0x40000015u

#define EXCEPTION_MAXIMUM_PARAMETERS 15
// ExceptionInformation: [0] 1 for a write, 0 otherwise; [1] the faulting address; and, on Linux,
// [2] the signal number and [3] its si_code.
struct EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  EXCEPTION_RECORD* ExceptionRecord;
  PVOID ExceptionAddress;
  DWORD NumberParameters;
  ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};
using PEXCEPTION_RECORD = EXCEPTION_RECORD*;

// The integer registers of the AMD64 context, with Windows' names.
#define CONTEXT_AMD64 0x00100000L
#define CONTEXT_INTEGER (CONTEXT_AMD64 | 0x2L)
struct CONTEXT {
  DWORD ContextFlags;
  DWORD EFlags;
  DWORD64 Rax, Rcx, Rdx, Rbx, Rsp, Rbp, Rsi, Rdi;
  DWORD64 R8, R9, R10, R11, R12, R13, R14, R15;
  DWORD64 Rip;
};
using PCONTEXT = CONTEXT*;

struct EXCEPTION_POINTERS {
  PEXCEPTION_RECORD ExceptionRecord;
  PCONTEXT ContextRecord;
};
using PEXCEPTION_POINTERS = EXCEPTION_POINTERS*;

#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_CONTINUE_EXECUTION (-1)

using LPTOP_LEVEL_EXCEPTION_FILTER = LONG(WINAPI*)(PEXCEPTION_POINTERS exceptionInfo);

// Returns the filter it replaces. After the filter: EXCEPTION_CONTINUE_EXECUTION resumes the
// thread, EXCEPTION_EXECUTE_HANDLER ends the process quietly, anything else gives the signal's
// default action (a core dump).
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

// Writes the message to standard error and ends the process at once with STATUS_FATAL_APP_EXIT
// (which Linux reports as its low byte, 21). Async-signal-safe.
void FatalAppExitW(UINT action, LPCWSTR messageText);
void FatalAppExitA(UINT action, LPCSTR messageText);
