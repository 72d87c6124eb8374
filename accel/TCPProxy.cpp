#include "TCPProxy.h"

#include <mstcpip.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "AutoLock.h"
#include "ExtensionFunction.h"
#include "Socks5Messages.h"
#include "TraceLog.h"
#include "nfapi/socket_address.h"

namespace TcpProxy {

namespace {

// Each receive reads into a buffer of its own, at most this much.
constexpr DWORD kReceiveSize = 8192;
// What the game sends during the SOCKS5 set-up is read on, so that its giving up is seen at once,
// and kept for the destination up to this many receives (64 KiB); then reading waits for the
// connection to relay, as a game waits for a slow destination.
constexpr size_t kEarlyReceives = 8;
// Two address slots: the largest socket address (28 bytes) plus the 16 bytes AcceptEx needs.
constexpr DWORD kAddressSlot = 28 + 16;
constexpr DWORD kKeepAliveInterval = 1000;
// How often the ticker looks, and how long an accept waits after a shortage: time for other
// connections to end and give their descriptors back, short enough that a game hardly waits.
constexpr DWORD kTickInterval = 100;
constexpr DWORD kAcceptPause = 100;

bool IssuedOrPending(int result) { return result == 0 || WSAGetLastError() == WSA_IO_PENDING; }

// Out of descriptors or memory: an accept issued again at once would fail the same way.
bool IsShortage(DWORD error) {
  return error == WSAEMFILE || error == WSAENOBUFS || error == ERROR_NO_SYSTEM_RESOURCES ||
         error == ERROR_NOT_ENOUGH_MEMORY;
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
  if (ListenerOf(AF_INET).running) return false;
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
  if (!m_ticker.Start(kTickInterval, [this] { OnTick(); }) || !StartListener(AF_INET)) {
    StopProxy();
    return false;
  }
  ListenerOf(AF_INET).running = true;
  // Without IPv6 on loopback the proxy serves IPv4 alone, and the controller redirects only that.
  ListenerOf(AF_INET6).running = StartListener(AF_INET6);
  return true;
}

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

void TCPProxy::OnTick() {
  std::vector<int> resumed;
  std::vector<ULONGLONG> expired;
  {
    AutoLock lock(&m_lock);
    // Read under the lock that the set-up starts and pauses are written under: a start taken
    // after an earlier reading would be later than it, and look 49 days old.
    const DWORD now = GetTickCount();
    for (int family : {AF_INET, AF_INET6}) {
      Listener& listener = ListenerOf(family);
      if (!listener.paused || now - listener.pauseStart < kAcceptPause) continue;
      listener.paused = false;
      resumed.push_back(family);
    }
    for (const auto& [id, start] : m_setupStarts)
      if (now - start >= Socks5::kSetupTimeout) expired.push_back(id);
  }
  for (int family : resumed) IssueAccept(family);
  for (ULONGLONG id : expired)
    WithConnection(id, [&](ProxyConnection& connection) {
      if (connection.state < kRelaying) EndConnection(connection, GameSide::Reset);
    });
}

void TCPProxy::StopProxy() {
  // The ticker and the workers first: a job in hand may still post through the port, which must
  // stay open until none runs. What the service thread queues meanwhile is freed with the rest.
  m_ticker.Stop();
  m_pool.Stop();
  m_service.StopService();
  {
    AutoLock jobs(&m_jobLock);
    m_jobs.clear();  // each is also in m_operations
  }
  AutoLock lock(&m_lock);
  for (Listener& listener : m_listeners) {
    for (SOCKET socket : {listener.socket, listener.accepted})
      if (socket != INVALID_SOCKET) closesocket(socket);
    listener = Listener();
  }
  m_setupStarts.clear();
  // The port is closed, so the operations cancelled by closing the sockets complete into nothing,
  // and the layer touches none of their memory once closesocket has returned.
  for (auto& entry : m_connections) delete entry.second;
  m_connections.clear();
  for (ProxyOperation* operation : m_operations) delete operation;
  m_operations.clear();
  m_listenPort = 0;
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
  if (family != AF_INET && family != AF_INET6) return false;
  return m_listeners[family == AF_INET ? 0 : 1].running;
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
    if (found == m_connections.end() || found->second->closed) return nullptr;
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
    m_setupStarts.erase(connection->id);
  }
  delete connection;
}

void TCPProxy::Destroy(ProxyConnection* connection) {
  AutoLock lock(&m_lock);
  m_connections.erase(connection->id);
  m_setupStarts.erase(connection->id);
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

// With m_lock held, on a connection no other thread can reach yet.
bool TCPProxy::StartConnect(ProxyConnection& connection) {
  const BYTE* target = connection.proxyType == 1 ? connection.proxyAddress : connection.info.remoteAddress;
  WORD family = nfapi::AddressFamily(target);
  SOCKET server = WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  if (server == INVALID_SOCKET) {
    Destroy(&connection);
    return false;
  }
  connection.server.socket = server;
  m_service.AddSocket(server);
  ProxyOperation* operation = NewOperation(connection.id, kConnect);
  BYTE unspecified[nfapi::kSocketAddressSize];
  int unspecifiedLength = nfapi::UnspecifiedAddress(family == AF_INET6 ? AF_INET6 : AF_INET, 0, unspecified);
  bind(server, reinterpret_cast<sockaddr*>(unspecified), unspecifiedLength);
  if (m_connectEx(server, reinterpret_cast<const sockaddr*>(target), nfapi::AddressLengthShortUnlessIPv6(target),
                  nullptr, 0, nullptr, &operation->overlapped) ||
      WSAGetLastError() == ERROR_IO_PENDING)
    return true;
  FreeOperation(operation);
  Destroy(&connection);
  return false;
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
    if (connection.proxyType != 1) {
      BeginRelaying(connection);
      return;
    }
    connection.state = kSettingUp;
    std::string greeting = connection.handshake.Begin(connection.proxyUser, connection.proxyPassword,
                                                      Socks5::ConnectRequest(connection.info.remoteAddress));
    SendSetupMessage(connection, greeting);
    PostReceive(connection, connection.server);
  });
}

bool TCPProxy::SendSetupMessage(ProxyConnection& connection, const std::string& message) {
  return QueueSend(connection, connection.server, MakeBuffer(message.data(), static_cast<ULONG>(message.size())));
}

void TCPProxy::BeginRelaying(ProxyConnection& connection) {
  connection.state = kRelaying;
  {
    AutoLock lock(&m_lock);
    m_setupStarts.erase(connection.id);
  }
  for (SendBuffer data : connection.earlyData) connection.server.pendingSends.push_back(data);
  connection.earlyData.clear();
  QueueSend(connection, connection.server, SendBuffer{0, nullptr});
  if (connection.earlyEnd) PassOnEnd(connection, connection.client);
  PostReceive(connection, connection.client);
  PostReceive(connection, connection.server);
}

void TCPProxy::EndConnection(ProxyConnection& connection, GameSide game) {
  if (game == GameSide::Reset && connection.client.socket != INVALID_SOCKET) {
    linger abort{1, 0};
    setsockopt(connection.client.socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
  }
  MarkClosed(connection);
}

void TCPProxy::MarkClosed(ProxyConnection& connection) {
  if (connection.state == kClosed) return;
  connection.state = kClosed;
  AutoLock lock(&m_lock);
  connection.closed = true;
  m_setupStarts.erase(connection.id);
  --connection.refCount;  // the table's own reference; the last release destroys it
}

void TCPProxy::OnSocksReply(ProxyOperation& operation) {
  WithConnection(operation.connectionId, [&](ProxyConnection& connection) {
    SocketSide* side = SideOf(connection, operation.key);
    if (!side) return;
    side->receivePending = false;
    // Until the server has ended (the close path), the game's bytes before relaying are kept.
    if (side == &connection.client && connection.state < kRelaying && !connection.server.receiveClosed) {
      OnEarlyGameData(connection, operation);
      return;
    }
    if (operation.bytes == 0) {
      if (operation.error != 0) side->failed = true;
      PostClose(connection.id, side->socket);
      return;
    }
    if (side == &connection.client) {
      // On the close path the game's bytes have nowhere to go; reading on lets the game's end
      // of stream end the connection.
      if (connection.state == kRelaying)
        QueueSend(connection, connection.server, TakeReceived(operation));
      else
        PostReceive(connection, connection.client);
      return;
    }
    if (connection.state == kRelaying) {
      QueueSend(connection, connection.client, TakeReceived(operation));
      return;
    }
    if (OnSetupData(connection, operation.buffers[0].buf, operation.bytes)) PostReceive(connection, connection.server);
  });
}

void TCPProxy::OnEarlyGameData(ProxyConnection& connection, ProxyOperation& operation) {
  if (operation.bytes == 0) {
    // A game that resets its connection (the receive failed when it completed or when it was
    // issued), or ends it before sending anything, has given up on it: the set-up ends too, and
    // the server sees its end at once.
    if (operation.error != 0 || connection.client.failed || connection.earlyData.empty()) {
      EndConnection(connection, GameSide::Close);
      return;
    }
    // After data it may only have ended its sending and wait for the answer (a close and a
    // half-close look the same from here): the end follows the data to the destination.
    connection.earlyEnd = true;
    connection.client.receiveClosed = true;
    return;
  }
  connection.earlyData.push_back(TakeReceived(operation));
  if (connection.earlyData.size() < kEarlyReceives) PostReceive(connection, connection.client);
}

bool TCPProxy::OnSetupData(ProxyConnection& connection, const char* data, DWORD length) {
  const BYTE* bytes = reinterpret_cast<const BYTE*>(data);
  size_t offset = 0;
  while (connection.state == kSettingUp) {
    size_t used = 0;
    std::string message;
    Socks5::Handshake::Outcome outcome =
        connection.handshake.Feed(bytes + offset, length - offset, used, message);
    offset += used;
    switch (outcome) {
      case Socks5::Handshake::Outcome::NeedMore:
        return true;
      case Socks5::Handshake::Outcome::Refused:
        // Refused or garbled: the game must not take it for a connection its destination
        // accepted and closed.
        EndConnection(connection, GameSide::Reset);
        return false;
      case Socks5::Handshake::Outcome::Send:
        if (!SendSetupMessage(connection, message)) return false;  // the failed send runs the close path
        break;
      case Socks5::Handshake::Outcome::Ready:
        // What followed the CONNECT reply in the same read is the destination's first data.
        if (offset < length)
          QueueSend(connection, connection.client, MakeBuffer(data + offset, static_cast<ULONG>(length - offset)));
        BeginRelaying(connection);
        return false;
    }
  }
  return false;
}

bool TCPProxy::QueueSend(ProxyConnection& connection, SocketSide& side, SendBuffer data) {
  if (data.buf) side.pendingSends.push_back(data);
  if (side.sendPending || side.pendingSends.empty()) return true;
  ProxyOperation* operation = NewOperation(connection.id, kSend);
  operation->buffers.swap(side.pendingSends);
  if (!side.failed && side.socket != INVALID_SOCKET) {
    side.sendPending = true;
    DWORD sent = 0;
    if (IssuedOrPending(WSASend(side.socket, reinterpret_cast<LPWSABUF>(operation->buffers.data()),
                                static_cast<DWORD>(operation->buffers.size()), &sent, 0, &operation->overlapped,
                                nullptr))) {
      if (side.shutdownAfterSends) {
        side.shutdownAfterSends = false;
        if (shutdown(side.socket, side.shutdownHow) != 0) MarkClosed(connection);
      }
      return true;
    }
    side.failed = true;
    side.sendPending = false;
  }
  // The data is dropped; the side's end of stream comes through the completion path.
  FreeBuffers(operation->buffers);
  operation->kind = kReceive;
  PostEmpty(operation, side.socket);
  return false;
}

// The receive's own buffer goes on as the send's: relayed data is never copied.
SendBuffer TCPProxy::TakeReceived(ProxyOperation& operation) {
  SendBuffer data = operation.buffers[0];
  data.len = operation.bytes;
  operation.buffers.clear();
  return data;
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
      QueueSend(connection, *side, SendBuffer{0, nullptr});
    else if (connection.state == kRelaying)
      PostReceive(connection, OtherSide(connection, *side));  // flow control: read on once written
  });
}

void TCPProxy::OnCloseRequest(ProxyOperation& operation) {
  WithConnection(operation.connectionId, [&](ProxyConnection& connection) {
    if (SocketSide* side = SideOf(connection, operation.key)) PassOnEnd(connection, *side);
  });
}

void TCPProxy::PassOnEnd(ProxyConnection& connection, SocketSide& side) {
  SocketSide& other = OtherSide(connection, side);
  side.receiveClosed = true;
  if (!other.receiveClosed && !other.failed && other.socket != INVALID_SOCKET &&
      ShutdownAfterQueuedSends(other, side.failed ? SD_BOTH : SD_SEND)) {
    PostReceive(connection, other);
    return;
  }
  MarkClosed(connection);
}

bool TCPProxy::ShutdownAfterQueuedSends(SocketSide& side, int how) {
  // The layer ends the stream after the sends already issued, not after those still queued here
  // behind one in flight: the end would overtake them.
  if (side.pendingSends.empty()) return shutdown(side.socket, how) == 0;
  side.shutdownAfterSends = true;
  side.shutdownHow = how;
  return true;
}

}  // namespace TcpProxy
