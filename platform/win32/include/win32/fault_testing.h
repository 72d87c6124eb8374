// Faults that tests inject into the layer's calls, so that every branch above the layer that
// handles a call failing when issued, or an operation completing with an error, can be reached.
// The program itself never calls these.
#pragma once

#include "types.h"

namespace win32test {

enum class Call {
  CreateThread,
  CreateIoCompletionPort,
  PostQueuedCompletionStatus,
  Socket,  // socket and WSASocketW
  Bind,
  Listen,
  Shutdown,
  SetSockOpt,
  WSAIoctl,
  AcceptEx,
  ConnectEx,
  WSARecv,
  WSASend,
  WSARecvFrom,
  WSASendTo,
};

// The next call of this kind, on any thread, fails when issued and reports this error
// (a WSA code for the socket calls, a Win32 code for the others).
void FailNextCall(Call call, DWORD error);

// The next overlapped call of this kind (AcceptEx to WSASendTo) is accepted with
// ERROR_IO_PENDING, performs no I/O and completes through its port with 0 bytes and this error.
void CompleteNextCallWithError(Call call, DWORD error);

// The next overlapped call of this kind is performed as usual, but its completion is kept from its
// port until ReleaseHeldCompletions, which posts every kept one in the order they completed: the
// program then handles that completion after whatever the test makes happen meanwhile.
void HoldNextCompletion(Call call);
void ReleaseHeldCompletions();
// How many completions are kept now: a completion reaches its port after the call's effect shows
// (the bytes arrived, the peer connected), so a test waits for it here before it releases.
size_t HeldCompletions();

// Forgets every fault that has not fired yet, and every completion held.
void ClearFaults();

}  // namespace win32test
