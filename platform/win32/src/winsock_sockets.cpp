// Socket creation, binding, options, shutdown and close.
#include <mstcpip.h>
#include <mswsock.h>
#include <winsock2.h>

#include <cstring>

#include "socket_object.h"
#include "winsock_extensions.h"
#include "winsock_results.h"

namespace {

using win32::CallResult;
using win32::FailCall;
using win32::FaultFails;
using win32::FindSocket;
using win32test::Call;

// Copies up to sizeof(int) bytes into a zeroed int, so any non-zero copied byte means on. A
// one-byte value of 1 counts as on, and longer values are read only in their first bytes.
bool ReadBool(const char* value, int length, bool& on) {
  if (!value || length < 1) return false;
  int number = 0;
  std::memcpy(&number, value, std::min<size_t>(static_cast<size_t>(length), sizeof number));
  on = number != 0;
  return true;
}

// Returns 0 or a WSA error code for setsockopt to report; any option not listed fails with
// WSAENOPROTOOPT.
int SetSocketLevelOption(win32::SocketObject& socket, int name, const char* value, int length) {
  bool on = false;
  switch (name) {
    case SO_KEEPALIVE:
      if (!ReadBool(value, length, on)) return WSAEFAULT;
      return socket.SetKeepAlive(on);
    case SO_LINGER: {
      linger abort{};
      // The whole linger structure must be present, and l_linger is passed on as given.
      if (!value || length < static_cast<int>(sizeof abort)) return WSAEFAULT;
      std::memcpy(&abort, value, sizeof abort);
      return socket.SetLinger(abort.l_onoff != 0, abort.l_linger);
    }
    case SO_REUSEADDR:  // every stream socket already binds as Windows lets it
      // The value is checked for size and then ignored.
      return ReadBool(value, length, on) ? 0 : WSAEFAULT;
    case SO_UPDATE_ACCEPT_CONTEXT: {
      SOCKET listener = INVALID_SOCKET;
      if (!value || length < static_cast<int>(sizeof listener)) return WSAEFAULT;
      std::memcpy(&listener, value, sizeof listener);
      // The value is the listening socket's handle, and it is only checked to name a known socket.
      return FindSocket(listener) ? 0 : WSAENOTSOCK;
    }
    case SO_UPDATE_CONNECT_CONTEXT:  // the native socket is complete after its connect already
      return 0;
    default:
      return WSAENOPROTOOPT;
  }
}

}  // namespace

int WSAStartup(WORD versionRequested, LPWSADATA data) {
  // WSAStartup reports failure in its return value, not through WSASetLastError.
  if (!data) return WSAEFAULT;
  std::memset(data, 0, sizeof *data);
  // A request that compares below MAKEWORD(2,2) is echoed back, e.g. MAKEWORD(1,1) = 0x0101 is
  // under 0x0202; anything else gets 2.2.
  data->wVersion = versionRequested < MAKEWORD(2, 2) ? versionRequested : MAKEWORD(2, 2);
  data->wHighVersion = MAKEWORD(2, 2);
  std::strcpy(data->szDescription, "WinSock 2.0");
  std::strcpy(data->szSystemStatus, "Running");
  return 0;
}

int WSACleanup() { return 0; }
// The WSA error is the thread's last-error value, so any later call that sets last error replaces
// it.
int WSAGetLastError() { return static_cast<int>(GetLastError()); }
void WSASetLastError(int error) { SetLastError(static_cast<DWORD>(error)); }

SOCKET WSASocketW(int af, int type, int protocol, LPWSAPROTOCOL_INFOW, GROUP, DWORD) {
  int result = 0;
  // An armed fault makes creation fail before the arguments are checked.
  if (FaultFails(Call::Socket, result)) return INVALID_SOCKET;
  // Protocol 0 passes for any type; otherwise only TCP with stream sockets and UDP with datagram
  // sockets pass. The protocol info, group and flags are ignored.
  bool protocolFits = protocol == 0 || (type == SOCK_STREAM && protocol == IPPROTO_TCP) ||
                      (type == SOCK_DGRAM && protocol == IPPROTO_UDP);
  if (!protocolFits) {
    FailCall(WSAEPROTONOSUPPORT);
    return INVALID_SOCKET;
  }
  int error = 0;
  HANDLE handle = win32::SocketObject::Create(af, type, error);
  if (!handle) {
    FailCall(error);
    return INVALID_SOCKET;
  }
  return reinterpret_cast<SOCKET>(handle);
}

SOCKET socket(int af, int type, int protocol) { return WSASocketW(af, type, protocol, nullptr, 0, 0); }

int bind(SOCKET s, const sockaddr* name, int nameLength) {
  int result = 0;
  // Unlike the overlapped calls, the fault is checked before the socket is looked up.
  if (FaultFails(Call::Bind, result)) return result;
  auto socket = FindSocket(s);
  return socket ? CallResult(socket->Bind(name, nameLength)) : FailCall(WSAENOTSOCK);
}

int listen(SOCKET s, int backlog) {
  int result = 0;
  if (FaultFails(Call::Listen, result)) return result;
  auto socket = FindSocket(s);
  return socket ? CallResult(socket->Listen(backlog)) : FailCall(WSAENOTSOCK);
}

int getsockname(SOCKET s, sockaddr* name, int* nameLength) {
  auto socket = FindSocket(s);
  return socket ? CallResult(socket->LocalAddress(name, nameLength)) : FailCall(WSAENOTSOCK);
}

int closesocket(SOCKET s) {
  HANDLE handle = reinterpret_cast<HANDLE>(s);
  // A handle that is not a socket is refused before RemoveHandle is called.
  if (!FindSocket(s)) return FailCall(WSAENOTSOCK);
  auto object = win32::RemoveHandle(handle);
  if (!object) return FailCall(WSAENOTSOCK);  // closed by another thread meanwhile
  object->OnHandleClosed();
  return 0;
}

int shutdown(SOCKET s, int how) {
  int result = 0;
  if (FaultFails(Call::Shutdown, result)) return result;
  // Only SD_RECEIVE, SD_SEND and SD_BOTH (0, 1, 2) reach the cast to ShutdownHow, and this check
  // comes before the socket lookup.
  if (how != SD_RECEIVE && how != SD_SEND && how != SD_BOTH) return FailCall(WSAEINVAL);
  auto socket = FindSocket(s);
  return socket ? CallResult(socket->Shutdown(static_cast<win32::ShutdownHow>(how))) : FailCall(WSAENOTSOCK);
}

int setsockopt(SOCKET s, int level, int optionName, const char* optionValue, int optionLength) {
  int result = 0;
  if (FaultFails(Call::SetSockOpt, result)) return result;
  auto socket = FindSocket(s);
  if (!socket) return FailCall(WSAENOTSOCK);
  // At other levels, only TCP_NODELAY is understood; everything else fails with WSAENOPROTOOPT.
  if (level == SOL_SOCKET) return CallResult(SetSocketLevelOption(*socket, optionName, optionValue, optionLength));
  bool on = false;
  if (level == IPPROTO_TCP && optionName == TCP_NODELAY) {
    if (!ReadBool(optionValue, optionLength, on)) return FailCall(WSAEFAULT);
    return CallResult(socket->SetNoDelay(on));
  }
  return FailCall(WSAENOPROTOOPT);
}

int WSAIoctl(SOCKET s, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferLength, LPVOID outBuffer,
             DWORD outBufferLength, LPDWORD bytesReturned, LPWSAOVERLAPPED, LPWSAOVERLAPPED_COMPLETION_ROUTINE) {
  // The call completes at once, and the overlapped structure and completion routine are ignored.
  int result = 0;
  if (FaultFails(Call::WSAIoctl, result)) return result;
  auto socket = FindSocket(s);
  if (!socket) return FailCall(WSAENOTSOCK);
  if (ioControlCode == SIO_GET_EXTENSION_FUNCTION_POINTER) {
    GUID id;
    // The input is a GUID and the output a function pointer; bytesReturned gets the pointer's
    // size, 8 bytes on 64-bit Windows.
    if (!inBuffer || inBufferLength < sizeof id || !outBuffer || outBufferLength < sizeof(void*))
      return FailCall(WSAEFAULT);
    std::memcpy(&id, inBuffer, sizeof id);
    void* function = win32::FindExtensionFunction(id);
    if (!function) return FailCall(WSAEINVAL);
    std::memcpy(outBuffer, &function, sizeof function);
    if (bytesReturned) *bytesReturned = sizeof function;
    return 0;
  }
  if (ioControlCode == SIO_KEEPALIVE_VALS) {
    tcp_keepalive values;
    // tcp_keepalive holds three ULONGs, 12 bytes; the times go to the socket as given, and no
    // output is written.
    if (!inBuffer || inBufferLength < sizeof values) return FailCall(WSAEFAULT);
    std::memcpy(&values, inBuffer, sizeof values);
    if (bytesReturned) *bytesReturned = 0;
    return CallResult(socket->SetKeepAliveValues(values.onoff != 0, values.keepalivetime, values.keepaliveinterval));
  }
  return FailCall(WSAEOPNOTSUPP);
}
