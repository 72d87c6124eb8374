// The local TCP proxy: accepts the game's redirected connections on loopback, asks the SOCKS5
// server to connect each to the destination the game asked for, and relays both directions
// until both have ended. Completions arrive on the service's thread, which only queues them;
// the pool's workers handle them. The ticker's thread issues the accepts paused for want of
// resources again and ends the set-ups past their deadline.
//
// Locks: a worker holding a connection's lock may take m_lock; m_lock is never held while a
// connection's lock is taken; m_jobLock is taken alone. OnAccept holds m_lock while it takes the
// saved record of the connection (TakeOriginalConnInfo takes the subclass's own lock inside it)
// and while it starts the connect, whose calls take m_lock again (critical sections nest on
// their owner). A connection is destroyed by the last release of a reference after its state
// became closed.
//
// Its members live in five files, as the header groups them: TCPProxy.cpp (start, stop, the
// SOCKS5 server's settings, the job queue, the ticker, operations and socket options),
// TCPProxyAccept.cpp (the listeners and the accept chain), TCPProxyConnections.cpp (the
// connection table and ending a connection; WithConnection, a template, at the end of this
// header), TCPProxySetup.cpp (the connect and the SOCKS5 set-up) and TCPProxyRelay.cpp (the
// relay in both directions and the ends of stream).
#pragma once

#include <mswsock.h>
#include <winsock2.h>

#include <deque>
#include <map>
#include <string>
#include <unordered_set>

#include "IOCPHandler.h"
#include "IOCPService.h"
#include "ProxyConnection.h"
#include "ProxyOperation.h"
#include "ThreadJobSource.h"
#include "ThreadPool.h"
#include "Ticker.h"
#include "nfapi/records.h"

namespace TcpProxy {

class TCPProxy : public IOCPHandler, public ThreadJobSource {
 public:
  TCPProxy();
  TCPProxy(const TCPProxy&) = delete;
  TCPProxy& operator=(const TCPProxy&) = delete;

  // Queues the completion as a job for the workers.
  void OnComplete(ULONG_PTR key, DWORD bytes, OVERLAPPED* overlapped, DWORD error) override;
  // Does not stop a running proxy: its owner stops it first.
  virtual ~TCPProxy();
  // Stops ticker, workers, service and listeners, and frees every connection and operation.
  virtual void StopProxy();
  // The saved record of the game's connection that the accepted client socket address belongs
  // to; false when there is none (the connection is then closed).
  virtual bool TakeOriginalConnInfo(const sockaddr* clientAddress, nfapi::TcpConnInfo* info) = 0;

  // Handles one queued completion.
  void Execute() override;
  void ThreadStarted() override {}
  void ThreadStopped() override {}

  // Listens on 127.0.0.1 and, where it can, [::1] at the port (network byte order). False when
  // the extension functions, the service, the ticker or the IPv4 listener cannot be had; then
  // everything started is stopped again. An accept that fails is issued again, after a pause
  // when the cause is a shortage of descriptors or memory or it failed when issued; the first
  // failure of a run of them is traced.
  bool StartProxy(USHORT port);
  // With an address: connections go through that SOCKS5 server (the first min(length, 28)
  // bytes); a user or password not given keeps its value. Without: connections go straight to
  // their destination. Always true. A connection whose SOCKS5 set-up (the connect to the server
  // included) has not finished Socks5::kSetupTimeout after it arrived, or that the server
  // refuses, ends with a reset of the game's connection. One the game resets during the set-up,
  // or ends before sending anything, ends there; an end after data goes on to the destination
  // after that data once the connection relays.
  bool SetSocksServer(const BYTE* address, int length, const char* user, const char* password);
  // 2: the IPv4 listener runs; 23: the IPv6 listener runs.
  bool IsListening(int family) const;
  // Network byte order.
  USHORT GetPort() const { return m_listenPort; }

 private:
  // TCPProxy.cpp
  ProxyOperation* NewOperation(ULONGLONG connectionId, int kind);
  void FreeOperation(ProxyOperation* operation);
  // On the ticker's thread.
  void OnTick();
  void SetSocketOptions(SOCKET socket);

  // TCPProxyAccept.cpp
  // One listening socket and the socket of its one outstanding accept. The socket fields are
  // the accept chain's own (one accept at a time, then the pause); running is written only as
  // the proxy starts and stops, so that IsListening reads it on any thread without a lock; the
  // rest is under m_lock.
  struct Listener {
    SOCKET socket = INVALID_SOCKET;
    SOCKET accepted = INVALID_SOCKET;
    bool running = false;
    // No accept is outstanding until the ticker issues it again, pauseStart + kAcceptPause.
    bool paused = false;
    DWORD pauseStart = 0;
    // The current run of failures was traced.
    bool failureTraced = false;
  };
  Listener& ListenerOf(int family) { return m_listeners[family == AF_INET ? 0 : 1]; }

  bool StartListener(int family);
  // False with the failure's error when the accept could not be issued.
  bool StartAccept(int family, DWORD& error);
  // Issues the listener's accept, or pauses it when that fails.
  void IssueAccept(int family);
  void PauseAccept(int family, DWORD error);
  void TraceAcceptFailure(Listener& listener, int family, DWORD error);
  void OnAccept(ProxyOperation& operation);

  // TCPProxyConnections.cpp
  ProxyConnection* Acquire(ULONGLONG id);
  void Release(ProxyConnection* connection);
  void Destroy(ProxyConnection* connection);
  // Runs the handler on the connection with its lock held; nothing when it is gone or closed.
  template <class Handler>
  void WithConnection(ULONGLONG id, Handler&& handler);
  SocketSide* SideOf(ProxyConnection& connection, ULONG_PTR key);
  SocketSide& OtherSide(ProxyConnection& connection, SocketSide& side);
  // How the game's side of a connection ended at once closes: Reset, so that the game's next
  // call fails rather than reading an end of stream, as after a connection its destination
  // accepted and closed.
  enum class GameSide { Close, Reset };
  // Ends the connection at once: its sockets close with the last reference.
  void EndConnection(ProxyConnection& connection, GameSide game);
  void MarkClosed(ProxyConnection& connection);

  // TCPProxySetup.cpp
  // False when the connect could not be started; the connection is then destroyed.
  bool StartConnect(ProxyConnection& connection);
  void OnConnected(ProxyOperation& operation);
  void OnSocksReply(ProxyOperation& operation);
  // The game's bytes, or its end of stream, before the connection relays.
  void OnEarlyGameData(ProxyConnection& connection, ProxyOperation& operation);
  // The server's bytes while the SOCKS5 set-up runs; true when the next receive is to be posted.
  bool OnSetupData(ProxyConnection& connection, const char* data, DWORD length);
  bool SendSetupMessage(ProxyConnection& connection, const std::string& message);

  // TCPProxyRelay.cpp
  // The set-up is over: relaying begins, and the early data (and the game's end after it) goes to
  // the server.
  void BeginRelaying(ProxyConnection& connection);
  void OnCloseRequest(ProxyOperation& operation);
  // The side's end of stream is handled: passed on as a half-close of the other side, or, when
  // that side has ended too or cannot take it, the connection closes.
  void PassOnEnd(ProxyConnection& connection, SocketSide& side);
  // Shuts the side down, or, while sends wait in its queue, once they are issued.
  bool ShutdownAfterQueuedSends(SocketSide& side, int how);
  void OnSendDone(ProxyOperation& operation);
  // Queues the owned buffer for the side (none: only sends what is queued) and sends unless a
  // send is outstanding; false when the send failed when issued.
  bool QueueSend(ProxyConnection& connection, SocketSide& side, SendBuffer data);
  static SendBuffer TakeReceived(ProxyOperation& operation);
  bool PostReceive(ProxyConnection& connection, SocketSide& side);
  // Pushes an operation of this kind with 0 bytes through the completion path for the socket.
  void PostEmpty(ProxyOperation* operation, SOCKET socket);
  void PostClose(ULONGLONG connectionId, SOCKET socket);

  IOCPService m_service;
  std::unordered_set<ProxyOperation*> m_operations;
  std::map<ULONGLONG, ProxyConnection*> m_connections;
  LPFN_ACCEPTEX m_acceptEx = nullptr;
  LPFN_CONNECTEX m_connectEx = nullptr;
  LPFN_GETACCEPTEXSOCKADDRS m_getAcceptExSockaddrs = nullptr;
  Listener m_listeners[2];  // IPv4, IPv6
  ULONGLONG m_lastId = 0;
  USHORT m_listenPort = 0;
  // The connections whose SOCKS5 set-up runs, with the GetTickCount of their arrival.
  std::map<ULONGLONG, DWORD> m_setupStarts;
  std::deque<ProxyOperation*> m_jobs;
  CRITICAL_SECTION m_jobLock;
  ThreadPool m_pool;
  Ticker m_ticker;
  DWORD m_keepAliveTime = 300000;
  int m_proxyType = 0;
  BYTE m_proxyAddress[nfapi::kSocketAddressSize] = {};
  int m_proxyAddressLength = 0;
  std::string m_proxyUser;
  std::string m_proxyPassword;
  CRITICAL_SECTION m_lock;
};

template <class Handler>
void TCPProxy::WithConnection(ULONGLONG id, Handler&& handler) {
  ProxyConnection* connection = Acquire(id);
  if (!connection) return;  // gone or closed: the completion is dropped
  handler(*connection);
  LeaveCriticalSection(&connection->lock);
  Release(connection);
}

}  // namespace TcpProxy
