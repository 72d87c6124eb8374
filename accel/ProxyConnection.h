// One relayed connection of the local TCP proxy: the game's socket, the outgoing socket and the
// SOCKS5 set-up between them.
#pragma once

#include <winsock2.h>

#include <string>
#include <vector>

#include "ProxyOperation.h"
#include "Socks5Handshake.h"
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
  // An end of stream passed on to this socket while sends still waited here: the layer sends it
  // after the sends already issued, so it is issued once these are (SD_SEND or SD_BOTH).
  bool shutdownAfterSends = false;
  int shutdownHow = 0;
};

// The states of a connection, in the order set-up passes them.
enum ConnectionState {
  kConnecting = 0,
  // Connected to the SOCKS5 server; the handshake runs.
  kSettingUp = 1,
  kRelaying = 2,
  kClosed = 3,
};

struct ProxyConnection {
  ProxyConnection() { InitializeCriticalSection(&lock); }
  // Closes both sockets (cancelling what is pending on them) and frees their pending sends and
  // the game's early data.
  ~ProxyConnection();
  ProxyConnection(const ProxyConnection&) = delete;
  ProxyConnection& operator=(const ProxyConnection&) = delete;

  ULONGLONG id = 0;
  SocketSide client;
  SocketSide server;
  int state = kConnecting;
  // Set with the state closed, under the proxy's m_lock, which is all Acquire holds when it
  // looks (state itself changes under the connection's lock).
  bool closed = false;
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
  // The SOCKS5 set-up with the server, while the state is kSettingUp.
  Socks5::Handshake handshake;
  // What the game sent before the connection relays, one buffer per receive, kept for the
  // server until then and sent in one go.
  std::vector<SendBuffer> earlyData;
  // The game ended its sending after that data: passed on to the server once the data is.
  bool earlyEnd = false;
};

}  // namespace TcpProxy
