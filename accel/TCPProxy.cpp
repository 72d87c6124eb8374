#include "TCPProxy.h"

#include <mstcpip.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>

#include "AutoLock.h"
#include "ExtensionFunction.h"
#include "Socks5Messages.h"

namespace TcpProxy {

namespace {

constexpr DWORD kReceiveSize = 8192;
// Two address slots: the largest socket address (28 bytes) plus the 16 bytes AcceptEx needs.
constexpr DWORD kAddressSlot = 28 + 16;
constexpr DWORD kKeepAliveInterval = 1000;

ADDRESS_FAMILY FamilyOf(const BYTE* address) {
  ADDRESS_FAMILY family;
  std::memcpy(&family, address, sizeof family);
  return family;
}

bool IssuedOrPending(int result) { return result == 0 || WSAGetLastError() == WSA_IO_PENDING; }

// The unspecified address of the family, or its loopback address, at the port.
int MakeAddress(int family, bool loopback, USHORT port, sockaddr_in6& storage) {
  std::memset(&storage, 0, sizeof storage);
  if (family == AF_INET) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = port;
    address.sin_addr.s_addr = loopback ? htonl(INADDR_LOOPBACK) : 0;
    std::memcpy(&storage, &address, sizeof address);
    return sizeof address;
  }
  storage.sin6_family = AF_INET6;
  storage.sin6_port = port;
  if (loopback) storage.sin6_addr.s6_addr[15] = 1;
  return sizeof storage;
}

}  // namespace

TCPProxy::TCPProxy() {
  InitializeCriticalSection(&m_jobLock);
  InitializeCriticalSection(&m_lock);
}

TCPProxy::~TCPProxy() {
  DeleteCriticalSection(&m_lock);
  DeleteCriticalSection(&m_jobLock);
}

bool TCPProxy::StartProxy(USHORT port) {
  // A second start would otherwise stop the running proxy through the failure path below.
  if (m_listening4) return false;
  m_keepAliveTime = 300000;
  m_listenPort = port;
  m_lastId = 0;
  SOCKET probe = socket(AF_INET, SOCK_STREAM, 0);
  if (probe == INVALID_SOCKET) return false;
  bool found = FetchExtensionFunction(probe, WSAID_ACCEPTEX, m_acceptEx) &&
               FetchExtensionFunction(probe, WSAID_CONNECTEX, m_connectEx) &&
               FetchExtensionFunction(probe, WSAID_GETACCEPTEXSOCKADDRS, m_getAcceptExSockaddrs);
  closesocket(probe);
  if (!found) return false;
  if (!m_service.StartService(this)) {
    StopProxy();
    return false;
  }
  m_pool.Start(this);
  if (!StartListener(AF_INET)) {
    StopProxy();
    return false;
  }
  m_listening4 = true;
  // Without IPv6 on loopback the proxy serves IPv4 alone, and the controller redirects only that.
  m_listening6 = StartListener(AF_INET6);
  return true;
}

bool TCPProxy::StartListener(int family) {
  SOCKET listener = WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  if (listener == INVALID_SOCKET) return false;
  sockaddr_in6 address;
  int length = MakeAddress(family, true, m_listenPort, address);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, SOMAXCONN) != 0) {
    closesocket(listener);
    return false;
  }
  (family == AF_INET ? m_listen4 : m_listen6) = listener;
  m_service.AddSocket(listener);
  if (StartAccept(family)) return true;
  closesocket(listener);
  (family == AF_INET ? m_listen4 : m_listen6) = INVALID_SOCKET;
  return false;
}

bool TCPProxy::StartAccept(int family) {
  SOCKET listener = family == AF_INET ? m_listen4 : m_listen6;
  SOCKET& accepted = family == AF_INET ? m_accept4 : m_accept6;
  accepted = WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  if (accepted == INVALID_SOCKET) return false;
  ProxyOperation* operation = NewOperation(0, kAccept);
  operation->buffers.push_back(MakeBuffer(nullptr, 2 * kAddressSlot));
  DWORD received = 0;
  if (m_acceptEx(listener, accepted, operation->buffers[0].buf, 0, kAddressSlot, kAddressSlot, &received,
                 &operation->overlapped) ||
      WSAGetLastError() == ERROR_IO_PENDING)
    return true;
  // This listener accepts nothing more until the proxy is started again.
  closesocket(accepted);
  accepted = INVALID_SOCKET;
  FreeOperation(operation);
  return false;
}

void TCPProxy::StopProxy() {
  m_service.StopService();
  m_pool.Stop();
  {
    AutoLock jobs(&m_jobLock);
    m_jobs.clear();  // each is also in m_operations
  }
  AutoLock lock(&m_lock);
  for (SOCKET* socket : {&m_listen4, &m_accept4, &m_listen6, &m_accept6}) {
    if (*socket != INVALID_SOCKET) closesocket(*socket);
    *socket = INVALID_SOCKET;
  }
  // The port is closed, so the operations cancelled by closing the sockets complete into nothing,
  // and the layer touches none of their memory once closesocket has returned.
  for (auto& entry : m_connections) delete entry.second;
  m_connections.clear();
  for (ProxyOperation* operation : m_operations) delete operation;
  m_operations.clear();
  m_listenPort = 0;
  m_listening4 = false;
  m_listening6 = false;
}

bool TCPProxy::SetSocksServer(const BYTE* address, int length, const char* user, const char* password) {
  AutoLock lock(&m_lock);
  if (!address) {
    m_proxyType = 0;
    m_proxyAddressLength = 0;
    m_proxyUser.clear();
    m_proxyPassword.clear();
    return true;
  }
  m_proxyType = 1;
  std::memcpy(m_proxyAddress, address, std::clamp(length, 0, static_cast<int>(sizeof m_proxyAddress)));
  m_proxyAddressLength = length;
  if (user) m_proxyUser = user;
  if (password) m_proxyPassword = password;
  return true;
}

bool TCPProxy::IsListening(int family) const {
  if (family == AF_INET) return m_listening4;
  if (family == AF_INET6) return m_listening6;
  return false;
}

ProxyOperation* TCPProxy::NewOperation(ULONGLONG connectionId, int kind) {
  auto* operation = new ProxyOperation(connectionId, kind);
  AutoLock lock(&m_lock);
  m_operations.insert(operation);
  return operation;
}

void TCPProxy::FreeOperation(ProxyOperation* operation) {
  {
    AutoLock lock(&m_lock);
    m_operations.erase(operation);
  }
  delete operation;
}

void TCPProxy::OnComplete(ULONG_PTR key, DWORD bytes, OVERLAPPED* overlapped, DWORD error) {
  auto* operation = reinterpret_cast<ProxyOperation*>(overlapped);
  operation->key = key;
  operation->bytes = bytes;
  operation->error = error;
  {
    AutoLock lock(&m_jobLock);
    m_jobs.push_back(operation);
  }
  m_pool.SignalJob();
}

void TCPProxy::Execute() {
  ProxyOperation* operation = nullptr;
  {
    AutoLock lock(&m_jobLock);
    if (m_jobs.empty()) return;
    operation = m_jobs.front();
    m_jobs.pop_front();
  }
  switch (operation->kind) {
    case kAccept:
      OnAccept(*operation);
      break;
    case kConnect:
      OnConnected(*operation);
      break;
    case kClose:
      OnCloseRequest(*operation);
      break;
    case kSend:
      OnSendDone(*operation);
      break;
    case kReceive:
      OnSocksReply(*operation);
      break;
  }
  FreeOperation(operation);
  AutoLock lock(&m_jobLock);
  if (!m_jobs.empty()) m_pool.SignalJob();
}

ProxyConnection* TCPProxy::Acquire(ULONGLONG id) {
  ProxyConnection* connection = nullptr;
  {
    AutoLock lock(&m_lock);
    auto found = m_connections.find(id);
    if (found == m_connections.end() || found->second->state == kClosed) return nullptr;
    connection = found->second;
    ++connection->refCount;
  }
  EnterCriticalSection(&connection->lock);
  return connection;
}

void TCPProxy::Release(ProxyConnection* connection) {
  {
    AutoLock lock(&m_lock);
    if (connection->refCount > 0) --connection->refCount;
    if (connection->refCount > 0) return;
    m_connections.erase(connection->id);
  }
  delete connection;
}

void TCPProxy::Destroy(ProxyConnection* connection) {
  AutoLock lock(&m_lock);
  m_connections.erase(connection->id);
  delete connection;
}

template <class Handler>
void TCPProxy::WithConnection(ULONGLONG id, Handler&& handler) {
  ProxyConnection* connection = Acquire(id);
  if (!connection) return;  // gone or closed: the completion is dropped
  handler(*connection);
  LeaveCriticalSection(&connection->lock);
  Release(connection);
}

SocketSide* TCPProxy::SideOf(ProxyConnection& connection, ULONG_PTR key) {
  if (key == connection.client.socket) return &connection.client;
  if (key == connection.server.socket) return &connection.server;
  return nullptr;
}

SocketSide& TCPProxy::OtherSide(ProxyConnection& connection, SocketSide& side) {
  return &side == &connection.client ? connection.server : connection.client;
}

void TCPProxy::SetSocketOptions(SOCKET socket) {
  BOOL on = TRUE;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
  tcp_keepalive values{1, 0, kKeepAliveInterval};
  {
    AutoLock lock(&m_lock);
    values.keepalivetime = m_keepAliveTime;
  }
  DWORD bytes = 0;
  WSAIoctl(socket, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &bytes, nullptr, nullptr);
}

void TCPProxy::OnAccept(ProxyOperation& operation) {
  int family = operation.key == m_listen4 ? AF_INET : AF_INET6;
  SOCKET& slot = family == AF_INET ? m_accept4 : m_accept6;
  SOCKET accepted = slot;
  slot = INVALID_SOCKET;
  if (operation.error == 0) {
    sockaddr* local = nullptr;
    sockaddr* remote = nullptr;
    int localLength = 0, remoteLength = 0;
    m_getAcceptExSockaddrs(operation.buffers[0].buf, 0, kAddressSlot, kAddressSlot, &local, &localLength, &remote,
                           &remoteLength);
    m_service.AddSocket(accepted);
    SOCKET listener = static_cast<SOCKET>(operation.key);
    setsockopt(accepted, SOL_SOCKET, SO_UPDATE_ACCEPT_CONTEXT, reinterpret_cast<const char*>(&listener),
               sizeof listener);
    SetSocketOptions(accepted);
    AutoLock lock(&m_lock);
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
      StartConnect(*connection);
    }
  } else {
    closesocket(accepted);
  }
  // Exactly one accept outstanding per listener again.
  StartAccept(family);
}

// With m_lock held, on a connection no other thread can reach yet.
void TCPProxy::StartConnect(ProxyConnection& connection) {
  const BYTE* target = connection.proxyType == 1 ? connection.proxyAddress : connection.info.remoteAddress;
  int family = FamilyOf(target) == AF_INET6 ? AF_INET6 : AF_INET;
  int length = family == AF_INET6 ? static_cast<int>(sizeof(sockaddr_in6)) : static_cast<int>(sizeof(sockaddr_in));
  SOCKET server = WSASocketW(FamilyOf(target), SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  if (server == INVALID_SOCKET) {
    Destroy(&connection);
    return;
  }
  connection.server.socket = server;
  m_service.AddSocket(server);
  ProxyOperation* operation = NewOperation(connection.id, kConnect);
  sockaddr_in6 unspecified;
  int unspecifiedLength = MakeAddress(family, false, 0, unspecified);
  bind(server, reinterpret_cast<sockaddr*>(&unspecified), unspecifiedLength);
  if (m_connectEx(server, reinterpret_cast<const sockaddr*>(target), length, nullptr, 0, nullptr,
                  &operation->overlapped) ||
      WSAGetLastError() == ERROR_IO_PENDING)
    return;
  FreeOperation(operation);
  Destroy(&connection);
}

void TCPProxy::OnConnected(ProxyOperation& operation) {
  if (operation.error != 0) {
    // The game's side is half-closed and the connection ends when the game closes it.
    PostClose(operation.connectionId, static_cast<SOCKET>(operation.key));
    return;
  }
  WithConnection(operation.connectionId, [&](ProxyConnection& connection) {
    SOCKET server = static_cast<SOCKET>(operation.key);
    setsockopt(server, SOL_SOCKET, SO_UPDATE_CONNECT_CONTEXT, nullptr, 0);
    SetSocketOptions(server);
    if (connection.proxyType == 1) {
      SendSetupMessage(connection, Socks5::Greeting(connection.proxyUser), kGreetingSent);
      PostReceive(connection, connection.server);
      return;
    }
    connection.state = kRelaying;
    PostReceive(connection, connection.client);
    PostReceive(connection, connection.server);
  });
}

bool TCPProxy::SendSetupMessage(ProxyConnection& connection, const std::string& message, int nextState) {
  if (!QueueSend(connection, connection.server, message.data(), static_cast<int>(message.size()))) return false;
  connection.state = nextState;
  return true;
}

void TCPProxy::OnSocksReply(ProxyOperation& operation) {
  WithConnection(operation.connectionId, [&](ProxyConnection& connection) {
    SocketSide* side = SideOf(connection, operation.key);
    if (!side) return;
    side->receivePending = false;
    if (operation.bytes == 0) {
      if (operation.error != 0) side->failed = true;
      PostClose(connection.id, side->socket);
      return;
    }
    const char* data = operation.buffers[0].buf;
    if (side == &connection.client) {
      // Before relaying, the game's bytes are read only on the close path: they have nowhere to
      // go, and reading on lets the game's end of stream end the connection.
      if (connection.state == kRelaying)
        QueueSend(connection, connection.server, data, static_cast<int>(operation.bytes));
      else
        PostReceive(connection, connection.client);
      return;
    }
    if (connection.state == kRelaying) {
      QueueSend(connection, connection.client, data, static_cast<int>(operation.bytes));
      return;
    }
    if (OnSetupData(connection, data, operation.bytes)) PostReceive(connection, connection.server);
  });
}

bool TCPProxy::OnSetupData(ProxyConnection& connection, const char* data, DWORD length) {
  const BYTE* bytes = reinterpret_cast<const BYTE*>(data);
  size_t offset = 0;
  while (connection.state >= kGreetingSent && connection.state <= kConnectSent) {
    Socks5::ReplyKind kind = connection.state == kGreetingSent        ? Socks5::ReplyKind::Method
                             : connection.state == kAuthenticationSent ? Socks5::ReplyKind::Authentication
                                                                       : Socks5::ReplyKind::Command;
    size_t used = 0;
    Socks5::ParseResult result = connection.reply.Collect(kind, bytes + offset, length - offset, used);
    offset += used;
    if (result == Socks5::ParseResult::NeedMore) return true;
    const Socks5::Reply& reply = connection.reply.Get();
    // Any method choice goes on: the server refuses the request itself if it must.
    bool accepted = result == Socks5::ParseResult::Good &&
                    (kind == Socks5::ReplyKind::Method || reply.code == Socks5::kReplySucceeded);
    if (!accepted) {
      // A refusal or a malformed reply ends the set-up as the server's end of stream would:
      // the game's side is half-closed and the connection ends when the game closes it.
      PostClose(connection.id, connection.server.socket);
      return false;
    }
    bool sent = true;
    if (kind == Socks5::ReplyKind::Method && reply.code == Socks5::kMethodUserPassword &&
        !connection.proxyUser.empty())
      sent = SendSetupMessage(connection, Socks5::Authentication(connection.proxyUser, connection.proxyPassword),
                              kAuthenticationSent);
    else if (kind != Socks5::ReplyKind::Command)
      sent = SendSetupMessage(connection, Socks5::ConnectRequest(connection.info.remoteAddress), kConnectSent);
    else
      connection.state = kRelaying;
    if (!sent) return false;  // the failed send runs the close path
  }
  // What followed the CONNECT reply in the same read is the destination's first data.
  if (offset < length) QueueSend(connection, connection.client, data + offset, static_cast<int>(length - offset));
  PostReceive(connection, connection.client);
  PostReceive(connection, connection.server);
  return false;
}

bool TCPProxy::QueueSend(ProxyConnection& connection, SocketSide& side, const char* data, int length) {
  if (length > 0) side.pendingSends.push_back(MakeBuffer(data, static_cast<ULONG>(length)));
  if (side.sendPending || side.pendingSends.empty()) return true;
  ProxyOperation* operation = NewOperation(connection.id, kSend);
  operation->buffers.swap(side.pendingSends);
  if (!side.failed && side.socket != INVALID_SOCKET) {
    side.sendPending = true;
    DWORD sent = 0;
    if (IssuedOrPending(WSASend(side.socket, reinterpret_cast<LPWSABUF>(operation->buffers.data()),
                                static_cast<DWORD>(operation->buffers.size()), &sent, 0, &operation->overlapped,
                                nullptr)))
      return true;
    side.failed = true;
    side.sendPending = false;
  }
  // The data is dropped; the side's end of stream comes through the completion path.
  FreeBuffers(operation->buffers);
  operation->kind = kReceive;
  PostEmpty(operation, side.socket);
  return false;
}

bool TCPProxy::PostReceive(ProxyConnection& connection, SocketSide& side) {
  if (side.failed || side.receiveClosed || side.socket == INVALID_SOCKET) return false;
  if (side.receivePending) return true;
  ProxyOperation* operation = NewOperation(connection.id, kReceive);
  operation->buffers.push_back(MakeBuffer(nullptr, kReceiveSize));
  side.receivePending = true;
  DWORD received = 0, flags = 0;
  if (IssuedOrPending(WSARecv(side.socket, reinterpret_cast<LPWSABUF>(operation->buffers.data()), 1, &received,
                              &flags, &operation->overlapped, nullptr)))
    return true;
  side.failed = true;
  side.receivePending = false;
  PostEmpty(operation, side.socket);  // arrives as an end of stream
  return false;
}

void TCPProxy::PostEmpty(ProxyOperation* operation, SOCKET socket) {
  if (!m_service.PostCompletion(socket, &operation->overlapped)) FreeOperation(operation);
}

void TCPProxy::PostClose(ULONGLONG connectionId, SOCKET socket) {
  PostEmpty(NewOperation(connectionId, kClose), socket);
}

void TCPProxy::OnSendDone(ProxyOperation& operation) {
  WithConnection(operation.connectionId, [&](ProxyConnection& connection) {
    SocketSide* side = SideOf(connection, operation.key);
    if (!side) return;
    side->sendPending = false;
    if (operation.error != 0 || operation.bytes == 0) {
      side->failed = true;
      PostEmpty(NewOperation(connection.id, kReceive), side->socket);  // an end of stream for this side
      return;
    }
    if (!side->pendingSends.empty())
      QueueSend(connection, *side, nullptr, -1);
    else if (connection.state == kRelaying)
      PostReceive(connection, OtherSide(connection, *side));  // flow control: read on once written
  });
}

void TCPProxy::OnCloseRequest(ProxyOperation& operation) {
  WithConnection(operation.connectionId, [&](ProxyConnection& connection) {
    SocketSide* side = SideOf(connection, operation.key);
    if (!side) return;
    SocketSide& other = OtherSide(connection, *side);
    side->receiveClosed = true;
    // The end of one stream is passed on as a half-close of the other; the layer sends it after
    // what is already queued there.
    if (!other.receiveClosed && !other.failed && other.socket != INVALID_SOCKET &&
        shutdown(other.socket, side->failed ? SD_BOTH : SD_SEND) == 0) {
      PostReceive(connection, other);
      return;
    }
    if (connection.state != kClosed) {
      connection.state = kClosed;
      AutoLock lock(&m_lock);
      --connection.refCount;  // the table's own reference; the last release destroys it
    }
  });
}

}  // namespace TcpProxy
