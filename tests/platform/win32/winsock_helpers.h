// Small helpers for tests that drive the layer's sockets and completion ports.
#pragma once

#include <mstcpip.h>
#include <mswsock.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

namespace wstest {

// A loopback socket address of either family in the Windows layout.
struct Address {
  sockaddr_in6 storage{};  // large enough for both families
  int length = 0;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
  // Host byte order.
  USHORT port() const { return ntohs(storage.sin6_port); }  // same offset in both layouts
};

inline Address Loopback(int family, USHORT port = 0) {
  Address address;
  if (family == AF_INET6) {
    address.storage.sin6_family = AF_INET6;
    address.storage.sin6_port = htons(port);
    address.storage.sin6_addr.s6_addr[15] = 1;
    address.length = sizeof(sockaddr_in6);
  } else {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::memcpy(&address.storage, &v4, sizeof v4);
    address.length = sizeof v4;
  }
  return address;
}

inline Address LocalAddress(SOCKET s) {
  Address address;
  address.length = sizeof address.storage;
  getsockname(s, address.get(), &address.length);
  return address;
}

// A listening socket on the family's loopback address and a port of its own.
inline SOCKET Listen(int family) {
  SOCKET s = WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  Address address = Loopback(family);
  if (bind(s, address.get(), address.length) != 0 || listen(s, SOMAXCONN) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

struct Extensions {
  LPFN_ACCEPTEX acceptEx = nullptr;
  LPFN_CONNECTEX connectEx = nullptr;
  LPFN_GETACCEPTEXSOCKADDRS getAcceptExSockaddrs = nullptr;
};

template <class F>
bool Fetch(SOCKET s, GUID id, F& function) {
  DWORD bytes = 0;
  return WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function, sizeof function, &bytes,
                  nullptr, nullptr) == 0;
}

inline Extensions FetchExtensions() {
  Extensions found;
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  Fetch(s, WSAID_ACCEPTEX, found.acceptEx);
  Fetch(s, WSAID_CONNECTEX, found.connectEx);
  Fetch(s, WSAID_GETACCEPTEXSOCKADDRS, found.getAcceptExSockaddrs);
  closesocket(s);
  return found;
}

struct Completion {
  bool dequeued = false;  // false: nothing within the time
  DWORD error = 0;
  DWORD bytes = 0;
  ULONG_PTR key = 0;
  OVERLAPPED* overlapped = nullptr;
};

// Generous by default: under the sanitizers and a loaded machine, loopback can be slow.
inline Completion Dequeue(HANDLE port, DWORD milliseconds = 20000) {
  Completion completion;
  BOOL ok = GetQueuedCompletionStatus(port, &completion.bytes, &completion.key, &completion.overlapped, milliseconds);
  completion.error = ok ? 0 : GetLastError();
  completion.dequeued = ok || completion.overlapped;
  return completion;
}

}  // namespace wstest
