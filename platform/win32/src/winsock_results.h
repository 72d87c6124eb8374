// How the Winsock calls report their outcome: SOCKET_ERROR with the WSA code in WSAGetLastError.
#pragma once

#include <winsock2.h>

#include "fault_injection.h"

namespace win32 {

inline int FailCall(int error) {
  WSASetLastError(error);
  return SOCKET_ERROR;
}

inline int CallResult(int error) { return error ? FailCall(error) : 0; }

// A test fault armed for a call that has no completion: it fails when issued.
inline bool FaultFails(win32test::Call call, int& result) {
  Fault fault = TakeFault(call);
  if (!fault) return false;
  result = FailCall(static_cast<int>(fault.error));
  return true;
}

}  // namespace win32
