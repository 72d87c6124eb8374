// Events, waits, recursive critical sections, interlocked operations and the tick count.
#pragma once

#include <pthread.h>

#include "types.h"

// An event made with manualReset FALSE returns to unsignalled once a wait is satisfied; with TRUE
// it stays signalled until ResetEvent.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// WaitForMultipleObjects returns WAIT_OBJECT_0 plus the index of the handle that ended the wait,
// so the third handle gives 2.
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
#define WAIT_FAILED 0xFFFFFFFFu
// The largest count WaitForMultipleObjects takes.
#define MAXIMUM_WAIT_OBJECTS 64

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
void Sleep(DWORD milliseconds);

// Milliseconds since an arbitrary start, wrapping at 2^32. Tests can drive it (win32/testing.h).
DWORD GetTickCount();
// Does not wrap; GetTickCount's 32 bits wrap after 2^32 ms, about 49.7 days.
ULONGLONG GetTickCount64();

// Wraps a pthread mutex, so the section must be initialised before its first Enter and deleted
// only when no thread holds it; a thread that enters twice must leave twice.
struct CRITICAL_SECTION {
  pthread_mutex_t mutex;  // recursive, as Windows critical sections are
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);

// Increment and Decrement return the new value; Exchange, ExchangeAdd and CompareExchange return
// the previous one, for example 5 plus 3 returns 5 and leaves 8. CompareExchange stores exchange
// only when target equals comparand.
LONG InterlockedIncrement(LONG volatile* value);
LONG InterlockedDecrement(LONG volatile* value);
LONG InterlockedExchange(LONG volatile* target, LONG value);
LONG InterlockedExchangeAdd(LONG volatile* target, LONG value);
LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand);
