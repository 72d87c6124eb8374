// The local TCP proxy: accepts the game's redirected connections on loopback, asks the SOCKS5
// server to connect each to the destination the game asked for, and relays both directions
// until both have ended. Completions arrive on the service's thread, which only queues them;
// the pool's workers handle them.
//
// Locks: a worker holding a connection's lock may take m_lock; m_lock is never held while a
// connection's lock is taken; m_jobLock is taken alone. A connection is destroyed by the last
// release of a reference after its state became closed.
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
  // Stops service, workers and listeners, and frees every connection and operation.
  virtual void StopProxy();
  // The saved record of the game's connection that the accepted client socket address belongs
  // to; false when there is none (the connection is then closed).
  virtual bool TakeOriginalConnInfo(const sockaddr* clientAddress, nfapi::TcpConnInfo* info) = 0;

  // Handles one queued completion.
  void Execute() override;
  void ThreadStarted() override {}
  void ThreadStopped() override {}

  // Listens on 127.0.0.1 and, where it can, [::1] at the port (network byte order). False when
  // the extension functions, the service or the IPv4 listener cannot be had; then everything
  // started is stopped again.
  bool StartProxy(USHORT port);
  // With an address: connections go through that SOCKS5 server (the first min(length, 28)
  // bytes); a user or password not given keeps its value. Without: connections go straight to
  // their destination. Always true.
  bool SetSocksServer(const BYTE* address, int length, const char* user, const char* password);
  // 2: the IPv4 listener runs; 23: the IPv6 listener runs.
  bool IsListening(int family) const;
  // Network byte order.
  USHORT GetPort() const { return m_listenPort; }

 private:
  ProxyOperation* NewOperation(ULONGLONG connectionId, int kind);
  void FreeOperation(ProxyOperation* operation);
  ProxyConnection* Acquire(ULONGLONG id);
  void Release(ProxyConnection* connection);
  void Destroy(ProxyConnection* connection);
  // Runs the handler on the connection with its lock held; nothing when it is gone or closed.
  template <class Handler>
  void WithConnection(ULONGLONG id, Handler&& handler);
  SocketSide* SideOf(ProxyConnection& connection, ULONG_PTR key);
  SocketSide& OtherSide(ProxyConnection& connection, SocketSide& side);

  bool StartListener(int family);
  bool StartAccept(int family);
  void OnAccept(ProxyOperation& operation);
  void StartConnect(ProxyConnection& connection);
  void OnConnected(ProxyOperation& operation);
  void OnCloseRequest(ProxyOperation& operation);
  void OnSendDone(ProxyOperation& operation);
  void OnSocksReply(ProxyOperation& operation);
  // The server's bytes while the SOCKS5 set-up runs; true when the next receive is to be posted.
  bool OnSetupData(ProxyConnection& connection, const char* data, DWORD length);
  bool SendSetupMessage(ProxyConnection& connection, const std::string& message, int nextState);

  bool QueueSend(ProxyConnection& connection, SocketSide& side, const char* data, int length);
  bool PostReceive(ProxyConnection& connection, SocketSide& side);
  // Pushes an operation of this kind with 0 bytes through the completion path for the socket.
  void PostEmpty(ProxyOperation* operation, SOCKET socket);
  void PostClose(ULONGLONG connectionId, SOCKET socket);
  void SetSocketOptions(SOCKET socket);

  IOCPService m_service;
  std::unordered_set<ProxyOperation*> m_operations;
  std::map<ULONGLONG, ProxyConnection*> m_connections;
  LPFN_ACCEPTEX m_acceptEx = nullptr;
  LPFN_CONNECTEX m_connectEx = nullptr;
  LPFN_GETACCEPTEXSOCKADDRS m_getAcceptExSockaddrs = nullptr;
  SOCKET m_listen4 = INVALID_SOCKET;
  SOCKET m_accept4 = INVALID_SOCKET;
  SOCKET m_listen6 = INVALID_SOCKET;
  SOCKET m_accept6 = INVALID_SOCKET;
  ULONGLONG m_lastId = 0;
  USHORT m_listenPort = 0;
  bool m_listening4 = false;
  bool m_listening6 = false;
  std::deque<ProxyOperation*> m_jobs;
  CRITICAL_SECTION m_jobLock;
  ThreadPool m_pool;
  DWORD m_keepAliveTime = 300000;
  int m_proxyType = 0;
  BYTE m_proxyAddress[nfapi::kSocketAddressSize] = {};
  int m_proxyAddressLength = 0;
  std::string m_proxyUser;
  std::string m_proxyPassword;
  CRITICAL_SECTION m_lock;
};

}  // namespace TcpProxy
