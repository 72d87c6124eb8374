// The records of the local TCP proxy: one per overlapped operation or posted completion, the
// data buffers they carry, and the two sockets of a relayed connection.
#pragma once

#include <winsock2.h>

#include <vector>

namespace TcpProxy {

// The layout of a WSABUF, so a list of them goes to WSASend and WSARecv as it stands. The data
// is an owned copy, freed by whoever holds the buffer.
struct SendBuffer {
  ULONG len;
  CHAR* buf;
};
static_assert(sizeof(SendBuffer) == sizeof(WSABUF), "a SendBuffer is a WSABUF");

SendBuffer MakeBuffer(const char* data, ULONG length);
void FreeBuffers(std::vector<SendBuffer>& buffers);

enum OperationKind { kAccept = 0, kConnect = 1, kClose = 2, kSend = 3, kReceive = 4 };

struct ProxyOperation {
  ProxyOperation(ULONGLONG connectionId, int kind) : connectionId(connectionId), kind(kind) {}
  ~ProxyOperation() { FreeBuffers(buffers); }
  ProxyOperation(const ProxyOperation&) = delete;
  ProxyOperation& operator=(const ProxyOperation&) = delete;

  // First, so that the OVERLAPPED pointer of a completion is the operation.
  OVERLAPPED overlapped{};
  ULONGLONG connectionId;
  int kind;
  // A send's data, a receive's buffer, an accept's address slots.
  std::vector<SendBuffer> buffers;
  ULONG_PTR key = 0;
  DWORD bytes = 0;
  DWORD error = 0;
};

}  // namespace TcpProxy
