// One relayed connection of the local TCP proxy: the game's socket, the outgoing socket and the
// SOCKS5 set-up between them.
#pragma once

#include <winsock2.h>

#include <string>
#include <vector>

#include "ProxyOperation.h"
#include "Socks5ReplyCollector.h"
#include "nfapi/records.h"

namespace TcpProxy {

struct SocketSide {
  SOCKET socket = INVALID_SOCKET;
  // An end of stream or a failure was handled; no receive is posted on it any more.
  bool receiveClosed = false;
  bool receivePending = false;
  bool sendPending = false;
  // A receive ended with an error, a send or receive failed when issued, or a send wrote nothing.
  bool failed = false;
  std::vector<SendBuffer> pendingSends;
};

// The states of a connection, in the order set-up passes them.
enum ConnectionState {
  kConnecting = 0,
  kGreetingSent = 1,
  kAuthenticationSent = 2,
  kConnectSent = 3,
  kRelaying = 4,
  kClosed = 6,
};

struct ProxyConnection {
  ProxyConnection() { InitializeCriticalSection(&lock); }
  // Closes both sockets (cancelling what is pending on them) and frees their pending sends.
  ~ProxyConnection();
  ProxyConnection(const ProxyConnection&) = delete;
  ProxyConnection& operator=(const ProxyConnection&) = delete;

  ULONGLONG id = 0;
  SocketSide client;
  SocketSide server;
  int state = kConnecting;
  // The game's connection as the driver reported it; remoteAddress is the destination asked for.
  nfapi::TcpConnInfo info{};
  int proxyType = 0;
  BYTE proxyAddress[nfapi::kSocketAddressSize] = {};
  int proxyAddressLength = 0;
  std::string proxyUser;
  std::string proxyPassword;
  // The table's own reference plus one per handler working on the connection.
  int refCount = 1;
  CRITICAL_SECTION lock;
  // The server's reply of the current set-up step, as far as it has arrived.
  Socks5::ReplyCollector reply;
};

}  // namespace TcpProxy
