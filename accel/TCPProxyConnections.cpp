// The connection table: a connection is found by its id, held by reference while a worker
// handles one of its completions, and leaves the table with its last reference once closed.
#include "AutoLock.h"
#include "TCPProxy.h"

namespace TcpProxy {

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

SocketSide* TCPProxy::SideOf(ProxyConnection& connection, ULONG_PTR key) {
  if (key == connection.client.socket) return &connection.client;
  if (key == connection.server.socket) return &connection.server;
  return nullptr;
}

SocketSide& TCPProxy::OtherSide(ProxyConnection& connection, SocketSide& side) {
  return &side == &connection.client ? connection.server : connection.client;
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

}  // namespace TcpProxy
