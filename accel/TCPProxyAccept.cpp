// The accept chain: one accept outstanding per listener, issued again after each completion, or
// after a pause when descriptors or memory run short or it cannot be issued.
#include <cstring>

#include "AutoLock.h"
#include "TCPProxy.h"
#include "app/TraceLog.h"
#include "nfapi/socket_address.h"

namespace TcpProxy {

namespace {

// Two address slots: the largest socket address (28 bytes) plus the 16 bytes AcceptEx needs.
constexpr DWORD kAddressSlot = 28 + 16;

// Out of descriptors or memory: an accept issued again at once would fail the same way.
bool IsShortage(DWORD error) {
  return error == WSAEMFILE || error == WSAENOBUFS || error == ERROR_NO_SYSTEM_RESOURCES ||
         error == ERROR_NOT_ENOUGH_MEMORY;
}

}  // namespace

bool TCPProxy::StartListener(int family) {
  SOCKET listener = WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  if (listener == INVALID_SOCKET) return false;
  BYTE address[nfapi::kSocketAddressSize];
  int length = nfapi::LoopbackAddress(static_cast<WORD>(family), m_listenPort, address);
  if (bind(listener, reinterpret_cast<sockaddr*>(address), length) != 0 || listen(listener, SOMAXCONN) != 0) {
    closesocket(listener);
    return false;
  }
  ListenerOf(family).socket = listener;
  m_service.AddSocket(listener);
  DWORD error = 0;
  if (StartAccept(family, error)) return true;
  closesocket(listener);
  ListenerOf(family).socket = INVALID_SOCKET;
  return false;
}

bool TCPProxy::StartAccept(int family, DWORD& error) {
  Listener& listener = ListenerOf(family);
  listener.accepted = WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  if (listener.accepted == INVALID_SOCKET) {
    error = WSAGetLastError();
    return false;
  }
  ProxyOperation* operation = NewOperation(0, kAccept);
  operation->buffers.push_back(MakeBuffer(nullptr, 2 * kAddressSlot));
  DWORD received = 0;
  if (m_acceptEx(listener.socket, listener.accepted, operation->buffers[0].buf, 0, kAddressSlot, kAddressSlot,
                 &received, &operation->overlapped) ||
      WSAGetLastError() == ERROR_IO_PENDING)
    return true;
  error = WSAGetLastError();
  closesocket(listener.accepted);
  listener.accepted = INVALID_SOCKET;
  FreeOperation(operation);
  return false;
}

void TCPProxy::IssueAccept(int family) {
  DWORD error = 0;
  // Failing when issued, it would most likely fail again at once: it waits a pause either way.
  if (!StartAccept(family, error)) PauseAccept(family, error);
}

void TCPProxy::PauseAccept(int family, DWORD error) {
  AutoLock lock(&m_lock);
  Listener& listener = ListenerOf(family);
  TraceAcceptFailure(listener, family, error);
  listener.paused = true;
  listener.pauseStart = GetTickCount();
}

// With m_lock held.
void TCPProxy::TraceAcceptFailure(Listener& listener, int family, DWORD error) {
  if (listener.failureTraced) return;
  listener.failureTraced = true;
  CTraceLog::GetInstance()->Trace(TRACE_ERROR, "本地TCP代理接受连接失败 IPv%d 错误:%lu，将重试", family == AF_INET ? 4 : 6,
                                  static_cast<unsigned long>(error));
}

void TCPProxy::OnAccept(ProxyOperation& operation) {
  int family = operation.key == ListenerOf(AF_INET).socket ? AF_INET : AF_INET6;
  Listener& listener = ListenerOf(family);
  SOCKET accepted = listener.accepted;
  listener.accepted = INVALID_SOCKET;
  if (operation.error != 0) {
    closesocket(accepted);
    if (IsShortage(operation.error)) {
      PauseAccept(family, operation.error);
      return;
    }
    // That client's failure: the next one is accepted at once.
    {
      AutoLock lock(&m_lock);
      TraceAcceptFailure(listener, family, operation.error);
    }
    IssueAccept(family);
    return;
  }
  sockaddr* local = nullptr;
  sockaddr* remote = nullptr;
  int localLength = 0, remoteLength = 0;
  m_getAcceptExSockaddrs(operation.buffers[0].buf, 0, kAddressSlot, kAddressSlot, &local, &localLength, &remote,
                         &remoteLength);
  m_service.AddSocket(accepted);
  SOCKET listening = static_cast<SOCKET>(operation.key);
  setsockopt(accepted, SOL_SOCKET, SO_UPDATE_ACCEPT_CONTEXT, reinterpret_cast<const char*>(&listening),
             sizeof listening);
  SetSocketOptions(accepted);
  {
    AutoLock lock(&m_lock);
    listener.failureTraced = false;
    auto* connection = new ProxyConnection;
    connection->client.socket = accepted;
    connection->id = ++m_lastId;
    m_connections[connection->id] = connection;
    if (!TakeOriginalConnInfo(remote, &connection->info)) {
      Destroy(connection);  // the game sees its connection closed
    } else {
      if (m_proxyType != 0) {
        connection->proxyType = m_proxyType;
        std::memcpy(connection->proxyAddress, m_proxyAddress, sizeof m_proxyAddress);
        connection->proxyAddressLength = m_proxyAddressLength;
        connection->proxyUser = m_proxyUser;
        connection->proxyPassword = m_proxyPassword;
      }
      if (StartConnect(*connection)) {
        if (connection->proxyType == 1) m_setupStarts[connection->id] = GetTickCount();
        // Read from the start, so that a game that gives up during the set-up ends it.
        PostReceive(*connection, connection->client);
      }
    }
  }
  // Exactly one accept outstanding per listener again.
  IssueAccept(family);
}

}  // namespace TcpProxy
