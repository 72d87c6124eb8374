// The Winsock extension functions. They are reached only through WSAIoctl with
// SIO_GET_EXTENSION_FUNCTION_POINTER and the GUIDs below, as on Windows.
#pragma once

#include <winsock2.h>

#define WSAID_ACCEPTEX {0xb5367df1, 0xcbac, 0x11cf, {0x95, 0xca, 0x00, 0x80, 0x5f, 0x48, 0xa1, 0x92}}
#define WSAID_GETACCEPTEXSOCKADDRS {0xb5367df2, 0xcbac, 0x11cf, {0x95, 0xca, 0x00, 0x80, 0x5f, 0x48, 0xa1, 0x92}}
#define WSAID_CONNECTEX {0x25a207b9, 0xddf3, 0x4660, {0x8e, 0xe9, 0x76, 0xe5, 0x8c, 0x74, 0x06, 0x3e}}

#define SO_UPDATE_ACCEPT_CONTEXT 0x700B
#define SO_UPDATE_CONNECT_CONTEXT 0x7010

// The accepted connection is installed under acceptSocket, which the caller created beforehand
// with the listener's family. No data is received with the accept: receiveDataLength is 0.
// Each address slot must hold the family's address plus 16 bytes.
using LPFN_ACCEPTEX = BOOL (*)(SOCKET listenSocket, SOCKET acceptSocket, PVOID outputBuffer,
                               DWORD receiveDataLength, DWORD localAddressLength, DWORD remoteAddressLength,
                               LPDWORD bytesReceived, LPOVERLAPPED overlapped);
using LPFN_GETACCEPTEXSOCKADDRS = void (*)(PVOID outputBuffer, DWORD receiveDataLength,
                                           DWORD localAddressLength, DWORD remoteAddressLength,
                                           sockaddr** localSockaddr, LPINT localSockaddrLength,
                                           sockaddr** remoteSockaddr, LPINT remoteSockaddrLength);
// The socket must be bound. A refused connection completes with ERROR_CONNECTION_REFUSED.
// No data is sent with the connect: sendDataLength is 0.
using LPFN_CONNECTEX = BOOL (*)(SOCKET s, const sockaddr* name, int nameLength, PVOID sendBuffer,
                                DWORD sendDataLength, LPDWORD bytesSent, LPOVERLAPPED overlapped);
