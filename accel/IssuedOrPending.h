// An overlapped Winsock call was issued when it returned 0 or failed with WSA_IO_PENDING: its
// completion then comes through the port, and its operation must stay alive until it does.
#pragma once

#include <winsock2.h>

inline bool IssuedOrPending(int result) { return result == 0 || WSAGetLastError() == WSA_IO_PENDING; }
