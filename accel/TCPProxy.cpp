#include "TCPProxy.h"

#include <mstcpip.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "AutoLock.h"
#include "ExtensionFunction.h"
#include "Socks5Handshake.h"

namespace TcpProxy {

namespace {

constexpr DWORD kKeepAliveInterval = 1000;
// How often the ticker looks, and how long an accept waits after a shortage: time for other
// connections to end and give their descriptors back, short enough that a game hardly waits.
constexpr DWORD kTickInterval = 100;
constexpr DWORD kAcceptPause = 100;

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

}  // namespace TcpProxy
