// The connect to the destination or to the SOCKS5 server, and the SOCKS5 set-up until the
// connection relays.
#include "Socks5Messages.h"
#include "TCPProxy.h"
#include "nfapi/socket_address.h"

namespace TcpProxy {

namespace {

// What the game sends during the SOCKS5 set-up is read on, so that its giving up is seen at once,
// and kept for the destination up to this many receives (64 KiB); then reading waits for the
// connection to relay, as a game waits for a slow destination.
constexpr size_t kEarlyReceives = 8;

}  // namespace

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
  // Closed while this completion waited for the connection's lock: the set-up takes nothing more.
  if (connection.state != kSettingUp) return false;
  size_t consumed = 0;
  // A failed send runs the close path; a send may also close the connection as it is issued.
  auto send = [&](const std::string& message) {
    return SendSetupMessage(connection, message) && connection.state == kSettingUp;
  };
  switch (connection.handshake.FeedAll(reinterpret_cast<const BYTE*>(data), length, consumed, send)) {
    case Socks5::Handshake::Outcome::NeedMore:
      return true;
    case Socks5::Handshake::Outcome::Refused:
      // Refused or garbled: the game must not take it for a connection its destination
      // accepted and closed.
      EndConnection(connection, GameSide::Reset);
      return false;
    case Socks5::Handshake::Outcome::Send:
      return false;
    case Socks5::Handshake::Outcome::Ready:
      // What followed the CONNECT reply in the same read is the destination's first data.
      if (consumed < length)
        QueueSend(connection, connection.client, MakeBuffer(data + consumed, static_cast<ULONG>(length - consumed)));
      BeginRelaying(connection);
      return false;
  }
  return false;
}

}  // namespace TcpProxy
