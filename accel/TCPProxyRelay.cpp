// The relay: each side's receive goes on as the other side's send, and the next receive waits
// until that send is done; an end of stream is passed on as a half-close.
#include "AutoLock.h"
#include "IssuedOrPending.h"
#include "TCPProxy.h"

namespace TcpProxy {

namespace {

// Each receive reads into a buffer of its own, at most this much.
constexpr DWORD kReceiveSize = 8192;

}  // namespace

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
