// Mutexes. A named mutex is one per user and stand-in system root: every process of the user
// that opens the name under the same PARVO_SYSROOT meets the same one, and the system drops a
// process's hold on it when the process ends, however it ends. Ownership (waits, ReleaseMutex)
// is kept within the process; across processes only the name's existence is shared, which is
// what a single-instance test asks.
#pragma once

#include "types.h"

// With a name that some handle, of this process or another, has open already, the handle names
// that mutex, ownership is not granted and GetLastError() is ERROR_ALREADY_EXISTS; otherwise it
// is 0. Null (with the error) when the name's lock cannot be made.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
// FALSE with ERROR_NOT_OWNER unless the calling thread owns the mutex.
BOOL ReleaseMutex(HANDLE mutex);

#define ERROR_NOT_OWNER 288L
