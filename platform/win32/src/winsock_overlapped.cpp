// The overlapped socket calls and the extension functions.
#include <mswsock.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include "socket_object.h"
#include "winsock_extensions.h"
#include "winsock_results.h"

namespace {

using win32::CallResult;
using win32::FailCall;
using win32::Fault;
using win32::FindSocket;
using win32::SocketObject;
using win32test::Call;

// Issues an overlapped call on the socket, or lets an armed test fault take its place. Only
// overlapped calls are supported: completions come through ports.
template <class Issue>
int Overlapped(Call call, SOCKET s, LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine,
               Issue issue) {
  // The checks run in order: a known socket, then an overlapped structure with no completion
  // routine, and only after both does an armed test fault get looked up.
  auto socket = FindSocket(s);
  if (!socket) return FailCall(WSAENOTSOCK);
  if (!overlapped || routine) return FailCall(WSAEINVAL);
  if (Fault fault = win32::TakeFault(call)) {
    // A FailWhenIssued fault fails the call at once with the fault's error, and nothing is issued.
    if (fault.kind == Fault::Kind::FailWhenIssued) return FailCall(static_cast<int>(fault.error));
    // The call returns SOCKET_ERROR with whatever code CompleteWithError gives back.
    if (fault.kind == Fault::Kind::CompleteWithError)
      return FailCall(socket->CompleteWithError(overlapped, fault.error));
    // Any other fault kind passes the overlapped to HoldCompletionOf, then issues the call as
    // usual.
    win32::HoldCompletionOf(overlapped);
  }
  // The issue function returns 0 or a WSA error code, and CallResult turns that into 0 or
  // SOCKET_ERROR with the code set.
  return CallResult(issue(*socket));
}

int AddressLength(const sockaddr* address) {
  // Any family but AF_INET6 gets the IPv4 size: 28 bytes for IPv6, 16 otherwise.
  return address->sa_family == AF_INET6 ? static_cast<int>(sizeof(sockaddr_in6))
                                        : static_cast<int>(sizeof(sockaddr_in));
}

BOOL AcceptExFunction(SOCKET listenSocket, SOCKET acceptSocket, PVOID outputBuffer, DWORD receiveDataLength,
                      DWORD localAddressLength, DWORD remoteAddressLength, LPDWORD bytesReceived,
                      LPOVERLAPPED overlapped) {
  int result = Overlapped(Call::AcceptEx, listenSocket, overlapped, nullptr, [&](SocketObject& listener) {
    auto target = FindSocket(acceptSocket);
    // Overlapped has already found the listening socket; the accepting socket is looked up here,
    // and an unknown handle gives WSAENOTSOCK.
    if (!target) return static_cast<int>(WSAENOTSOCK);
    // Each address slot needs the address size plus 16 bytes: 32 for IPv4, 44 for IPv6.
    DWORD slot = (listener.Family() == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in)) + 16;
    // No data may be received with the accept, so receiveDataLength must be 0, and a given
    // bytesReceived is set to 0.
    if (!outputBuffer || receiveDataLength != 0 || localAddressLength < slot || remoteAddressLength < slot)
      return static_cast<int>(WSAEINVAL);
    if (bytesReceived) *bytesReceived = 0;
    return listener.Accept(target, static_cast<char*>(outputBuffer), localAddressLength, remoteAddressLength,
                           overlapped);
  });
  // On FALSE, the WSA error is left in WSAGetLastError.
  return result == 0 ? TRUE : FALSE;
}

void GetAcceptExSockaddrsFunction(PVOID outputBuffer, DWORD receiveDataLength, DWORD localAddressLength, DWORD,
                                  sockaddr** localSockaddr, LPINT localSockaddrLength, sockaddr** remoteSockaddr,
                                  LPINT remoteSockaddrLength) {
  // The local slot starts right after the received data, and the remote slot starts
  // localAddressLength bytes later: with lengths 0 and 32, the offsets are 0 and 32. The remote
  // length argument is not used.
  char* slots = static_cast<char*>(outputBuffer) + receiveDataLength;
  *localSockaddr = reinterpret_cast<sockaddr*>(slots);
  *localSockaddrLength = AddressLength(*localSockaddr);
  *remoteSockaddr = reinterpret_cast<sockaddr*>(slots + localAddressLength);
  *remoteSockaddrLength = AddressLength(*remoteSockaddr);
}

BOOL ConnectExFunction(SOCKET s, const sockaddr* name, int nameLength, PVOID, DWORD sendDataLength,
                       LPDWORD bytesSent, LPOVERLAPPED overlapped) {
  int result = Overlapped(Call::ConnectEx, s, overlapped, nullptr, [&](SocketObject& socket) {
    // Only a zero send length passes, and the send buffer is not read.
    if (sendDataLength != 0) return static_cast<int>(WSAEINVAL);
    if (bytesSent) *bytesSent = 0;
    return socket.Connect(name, nameLength, overlapped);
  });
  return result == 0 ? TRUE : FALSE;
}

}  // namespace

namespace win32 {

void* FindExtensionFunction(const GUID& id) {
  const GUID acceptEx = WSAID_ACCEPTEX, connectEx = WSAID_CONNECTEX, sockaddrs = WSAID_GETACCEPTEXSOCKADDRS;
  if (id == acceptEx) return reinterpret_cast<void*>(&AcceptExFunction);
  if (id == connectEx) return reinterpret_cast<void*>(&ConnectExFunction);
  if (id == sockaddrs) return reinterpret_cast<void*>(&GetAcceptExSockaddrsFunction);
  // An unknown GUID gives null, which WSAIoctl reports as WSAEINVAL.
  return nullptr;
}

}  // namespace win32

int WSARecv(SOCKET s, LPWSABUF buffers, DWORD bufferCount, LPDWORD bytesReceived, LPDWORD flags,
            LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE completionRoutine) {
  return Overlapped(Call::WSARecv, s, overlapped, completionRoutine, [&](SocketObject& socket) {
    // Flags are cleared before the receive, so none are reported back.
    if (flags) *flags = 0;
    return socket.Receive(buffers, bufferCount, bytesReceived, overlapped);
  });
}

// The send flags argument is ignored.
int WSASend(SOCKET s, LPWSABUF buffers, DWORD bufferCount, LPDWORD bytesSent, DWORD,
            LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE completionRoutine) {
  return Overlapped(Call::WSASend, s, overlapped, completionRoutine, [&](SocketObject& socket) {
    return socket.Send(buffers, bufferCount, bytesSent, overlapped);
  });
}

int WSARecvFrom(SOCKET s, LPWSABUF buffers, DWORD bufferCount, LPDWORD bytesReceived, LPDWORD flags,
                sockaddr* from, LPINT fromLength, LPWSAOVERLAPPED overlapped,
                LPWSAOVERLAPPED_COMPLETION_ROUTINE completionRoutine) {
  return Overlapped(Call::WSARecvFrom, s, overlapped, completionRoutine, [&](SocketObject& socket) {
    // A given from buffer needs a length of at least sizeof(sockaddr_in), 16 bytes, before
    // anything is received. Without a from buffer, no length is passed on.
    if (from && (!fromLength || *fromLength < static_cast<int>(sizeof(sockaddr_in))))
      return static_cast<int>(WSAEFAULT);
    if (flags) *flags = 0;
    return socket.ReceiveFrom(buffers, bufferCount, bytesReceived, from, from ? fromLength : nullptr, overlapped);
  });
}

int WSASendTo(SOCKET s, LPWSABUF buffers, DWORD bufferCount, LPDWORD bytesSent, DWORD, const sockaddr* to,
              int toLength, LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE completionRoutine) {
  return Overlapped(Call::WSASendTo, s, overlapped, completionRoutine, [&](SocketObject& socket) {
    return socket.SendTo(buffers, bufferCount, bytesSent, to, toLength, overlapped);
  });
}
