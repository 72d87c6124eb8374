// Windows Sockets 2, as far as the program calls it, with the Windows values: AF_INET6 is 23,
// SOL_SOCKET 0xffff, addresses in the Windows layout. Included only by code that makes Winsock
// calls; code on the system's own socket headers never includes it in the same file.
//
// Every overlapped operation either fails when issued (the error in WSAGetLastError) or
// completes through the completion port of its socket, never both and never neither. A send
// completes when all its bytes are written; a receive of 0 bytes is the end of the stream.
// closesocket cancels the socket's pending operations before it returns: each completes with
// ERROR_OPERATION_ABORTED, or is dropped when its port is closed, and none of their memory is
// touched afterwards.
#pragma once

#ifdef _SYS_SOCKET_H
#error "<winsock2.h> and the system's socket headers are never included in the same file"
#endif

#include <windows.h>

#include "win32/socket_types.h"
#include "win32/wsa_errors.h"

// u_char, u_short and u_int come from the system's <sys/types.h> with the same types; its
// u_long is 64 bits wide, so the calls below take ULONG where Windows has its 32-bit u_long.
using u_char = UCHAR;
using u_short = USHORT;
using u_int = UINT;
using ADDRESS_FAMILY = USHORT;
using GROUP = UINT;

#define AF_UNSPEC 0
#define AF_INET 2
#define AF_INET6 23
#define PF_INET AF_INET
#define PF_INET6 AF_INET6

#define SOCK_STREAM 1
#define SOCK_DGRAM 2

#define IPPROTO_IP 0
#define IPPROTO_TCP 6
#define IPPROTO_UDP 17

#define SOL_SOCKET 0xffff
#define SO_REUSEADDR 0x0004
#define SO_KEEPALIVE 0x0008
#define SO_LINGER 0x0080
#define TCP_NODELAY 0x0001

#define SD_RECEIVE 0x00
#define SD_SEND 0x01
#define SD_BOTH 0x02

#define SOMAXCONN 0x7fffffff
#define WSA_FLAG_OVERLAPPED 0x01

#define INADDR_ANY 0x00000000u
#define INADDR_LOOPBACK 0x7f000001u
#define INADDR_NONE 0xffffffffu

#define WSA_IO_PENDING ERROR_IO_PENDING
#define WSA_OPERATION_ABORTED ERROR_OPERATION_ABORTED

#define IOC_VOID 0x20000000u
#define IOC_OUT 0x40000000u
#define IOC_IN 0x80000000u
#define IOC_INOUT (IOC_IN | IOC_OUT)
#define IOC_WS2 0x08000000u
#define IOC_VENDOR 0x18000000u
#define _WSAIOW(x, y) (IOC_IN | (x) | (y))
#define _WSAIORW(x, y) (IOC_INOUT | (x) | (y))
#define SIO_GET_EXTENSION_FUNCTION_POINTER _WSAIORW(IOC_WS2, 6)

struct in_addr {
  union {
    struct {
      UCHAR s_b1, s_b2, s_b3, s_b4;
    } S_un_b;
    struct {
      USHORT s_w1, s_w2;
    } S_un_w;
    ULONG S_addr;
  } S_un;
};
#define s_addr S_un.S_addr
using IN_ADDR = in_addr;

struct sockaddr {
  ADDRESS_FAMILY sa_family;
  CHAR sa_data[14];
};
using SOCKADDR = sockaddr;
using LPSOCKADDR = sockaddr*;

struct sockaddr_in {
  ADDRESS_FAMILY sin_family;
  USHORT sin_port;
  IN_ADDR sin_addr;
  CHAR sin_zero[8];
};
using SOCKADDR_IN = sockaddr_in;

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
// SO_LINGER's value: on with 0 seconds, closesocket ends the connection with a reset.
struct linger {
  u_short l_onoff;
  u_short l_linger;
};

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
};
using LPWSADATA = WSADATA*;

struct WSAPROTOCOL_INFOA;
struct WSAPROTOCOL_INFOW;
using LPWSAPROTOCOL_INFOA = WSAPROTOCOL_INFOA*;
using LPWSAPROTOCOL_INFOW = WSAPROTOCOL_INFOW*;

inline u_short htons(u_short value) { return __builtin_bswap16(value); }
inline u_short ntohs(u_short value) { return __builtin_bswap16(value); }
inline ULONG htonl(ULONG value) { return __builtin_bswap32(value); }
inline ULONG ntohl(ULONG value) { return __builtin_bswap32(value); }

// Nothing to set up here; kept so that code written for Windows runs unchanged.
int WSAStartup(WORD versionRequested, LPWSADATA data);
int WSACleanup();
// The same thread-local value as GetLastError, as on Windows.
int WSAGetLastError();
void WSASetLastError(int error);

// Every socket can take overlapped operations. IPv6 sockets are IPv6 only, and stream sockets
// may bind an address whose earlier connections still linger, as on Windows.
SOCKET socket(int af, int type, int protocol);
SOCKET WSASocketW(int af, int type, int protocol, LPWSAPROTOCOL_INFOW protocolInfo, GROUP group, DWORD flags);
int bind(SOCKET s, const sockaddr* name, int nameLength);
int listen(SOCKET s, int backlog);
int getsockname(SOCKET s, sockaddr* name, int* nameLength);
int closesocket(SOCKET s);
// SD_SEND sends the end of stream once the sends issued before it are written.
int shutdown(SOCKET s, int how);
int setsockopt(SOCKET s, int level, int optionName, const char* optionValue, int optionLength);

// SIO_GET_EXTENSION_FUNCTION_POINTER (AcceptEx, ConnectEx, GetAcceptExSockaddrs) and
// SIO_KEEPALIVE_VALS; both complete at once.
int WSAIoctl(SOCKET s, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferLength, LPVOID outBuffer,
             DWORD outBufferLength, LPDWORD bytesReturned, LPWSAOVERLAPPED overlapped,
             LPWSAOVERLAPPED_COMPLETION_ROUTINE completionRoutine);

// Overlapped only: each call takes an OVERLAPPED and no completion routine, and completes
// through the socket's port.
int WSARecv(SOCKET s, LPWSABUF buffers, DWORD bufferCount, LPDWORD bytesReceived, LPDWORD flags,
            LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE completionRoutine);
int WSASend(SOCKET s, LPWSABUF buffers, DWORD bufferCount, LPDWORD bytesSent, DWORD flags,
            LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE completionRoutine);
// The sender's address is written to from (and its length to fromLength) when the receive
// completes, so both must stay valid until then.
int WSARecvFrom(SOCKET s, LPWSABUF buffers, DWORD bufferCount, LPDWORD bytesReceived, LPDWORD flags,
                sockaddr* from, LPINT fromLength, LPWSAOVERLAPPED overlapped,
                LPWSAOVERLAPPED_COMPLETION_ROUTINE completionRoutine);
int WSASendTo(SOCKET s, LPWSABUF buffers, DWORD bufferCount, LPDWORD bytesSent, DWORD flags, const sockaddr* to,
              int toLength, LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE completionRoutine);

// "a.b.c.d[:port]" for AF_INET; "[v6]:port" or "v6" (with an optional "%scope") for AF_INET6.
INT WSAStringToAddressA(LPSTR addressString, INT addressFamily, LPWSAPROTOCOL_INFOA protocolInfo,
                        LPSOCKADDR address, LPINT addressLength);
ULONG inet_addr(const char* text);
