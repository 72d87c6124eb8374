// An echo server on IOCPService, the way the proxies use the service: AcceptEx, then WSARecv and
// WSASend in turn on each connection; an end of stream is answered by closing the connection,
// after the echoed bytes. Completions run on the service's thread.
#pragma once

#include <mswsock.h>
#include <winsock2.h>

#include <map>
#include <memory>

#include "IOCPService.h"

class EchoServer : private IOCPHandler {
 public:
  EchoServer();
  ~EchoServer();
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  // Listens on the loopback address of the family; false when anything could not be set up.
  bool Start(int family);
  // Ends the service, then closes and frees every connection.
  void Stop();
  // Host byte order.
  USHORT Port() const { return m_port; }

 private:
  struct Connection;
  struct Operation;

  void OnComplete(ULONG_PTR key, DWORD bytes, OVERLAPPED* overlapped, DWORD error) override;
  bool StartAccept();
  void OnAccepted(DWORD error);
  void Receive(Connection& connection);
  void Close(Connection& connection);

  IOCPService m_service;
  LPFN_ACCEPTEX m_acceptEx = nullptr;
  SOCKET m_listener = INVALID_SOCKET;
  int m_family = AF_INET;
  USHORT m_port = 0;
  std::unique_ptr<Operation> m_accept;
  std::map<SOCKET, std::unique_ptr<Connection>> m_connections;
};
