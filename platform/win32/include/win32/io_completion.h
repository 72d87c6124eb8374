// I/O completion ports. A port queues completion packets: those of the overlapped operations
// issued on the handles associated with it, and those posted to it. Closing the port drops what
// is queued and every completion that would still arrive for it.
#pragma once

#include "types.h"

using PULONG_PTR = ULONG_PTR*;

// With fileHandle INVALID_HANDLE_VALUE and no existing port: a new port. With a socket and an
// existing port: associates the socket with that port under completionKey and returns the port.
// A handle can be associated with one port only.
HANDLE CreateIoCompletionPort(HANDLE fileHandle, HANDLE existingCompletionPort, ULONG_PTR completionKey,
                              DWORD numberOfConcurrentThreads);

// TRUE: a packet of a successful operation or a posted packet. FALSE with *overlapped set: a
// failed operation, its error in GetLastError. FALSE with *overlapped null: nothing was dequeued
// (WAIT_TIMEOUT, ERROR_ABANDONED_WAIT_0 when the port was closed, ERROR_INVALID_HANDLE).
BOOL GetQueuedCompletionStatus(HANDLE completionPort, LPDWORD numberOfBytesTransferred, PULONG_PTR completionKey,
                               LPOVERLAPPED* overlapped, DWORD milliseconds);
BOOL PostQueuedCompletionStatus(HANDLE completionPort, DWORD numberOfBytesTransferred, ULONG_PTR completionKey,
                                LPOVERLAPPED overlapped);
