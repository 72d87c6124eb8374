// The UDP relay proxy: one SOCKS5 UDP association per game endpoint, a control connection that
// stays open while it lives and a UDP socket that sends the endpoint's datagrams to the server's
// relay behind the SOCKS5 header. The relay's datagrams go to the handler, and so do those that
// waited for an association that failed. All completions run on the service's one thread;
// m_lock guards the tables and every association, and the handler is called without it.
#pragma once

#include <mswsock.h>
#include <winsock2.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "IOCPHandler.h"
#include "IOCPService.h"
#include "UDPProxyHandler.h"
#include "UdpAssociation.h"
#include "nfapi/records.h"

namespace UdpProxy {

class UDPProxy : public IOCPHandler {
 public:
  UDPProxy();
  // Stop the proxy first.
  ~UDPProxy();
  UDPProxy(const UDPProxy&) = delete;
  UDPProxy& operator=(const UDPProxy&) = delete;

  void OnComplete(ULONG_PTR key, DWORD bytes, OVERLAPPED* overlapped, DWORD error) override;

  // Fetches ConnectEx and starts the service; false when either fails. A user or password not
  // given keeps its value.
  bool StartProxy(UDPProxyHandler* handler, const BYTE* proxyAddress, int proxyAddressLength, const char* user,
                  const char* password);
  // Ends the completion thread and frees every association and operation.
  void StopProxy();
  // Starts the association's control connection; false (keeping nothing) when it cannot begin.
  bool CreateAssociation(ULONGLONG endpointId);
  // True when the datagram was sent or queued until the association is ready; false when the
  // endpoint has no association (also when its set-up has just passed Socks5::kSetupTimeout and
  // failed) or the send failed when issued. The queue keeps the newest datagrams: the oldest
  // make room at its bound, and so does one that came longer than its age bound before the
  // newest.
  bool SendDatagram(ULONGLONG endpointId, const char* data, int length, const BYTE* destination,
                    int destinationLength);
  // Closes both sockets and forgets the endpoint; nothing for an endpoint without association.
  void DeleteAssociation(ULONGLONG endpointId);

 private:
  RelayOperation* NewOperation(ULONGLONG endpointId, int kind, size_t bufferSize = 0);
  void FreeOperation(RelayOperation* operation);
  // Pushes a failed operation through the completion path, marked as such.
  void PostFailure(RelayOperation* operation, SOCKET socket, int kind, int failure);
  UdpAssociation* Find(ULONGLONG endpointId);
  // SendDatagram with m_lock held.
  bool SendLocked(ULONGLONG endpointId, const char* data, int length, const BYTE* destination,
                  int destinationLength);
  // Hands the datagrams of failed associations to the handler; without m_lock held.
  void DeliverUnrelayed();

  bool StartControl(ULONGLONG endpointId, UdpAssociation& association);
  void AssociateAgain(ULONGLONG endpointId, UdpAssociation& association);
  void ControlEnded(ULONGLONG endpointId, UdpAssociation& association);
  bool SendControl(ULONGLONG endpointId, UdpAssociation& association, const std::string& message);
  void ReceiveControl(RelayOperation* operation, SOCKET socket);
  void OnControlConnected(ULONG_PTR key, RelayOperation* operation, DWORD error);
  void OnControlData(ULONG_PTR key, DWORD bytes, RelayOperation* operation, DWORD error);
  // The server's set-up replies; false when the association's control connection has ended.
  bool OnSetupData(ULONGLONG endpointId, UdpAssociation& association, const char* data, DWORD length);
  void BecomeReady(ULONGLONG endpointId, UdpAssociation& association, USHORT relayPort);
  void ReceiveDatagram(RelayOperation* operation, SOCKET socket);
  void OnDatagram(ULONG_PTR key, DWORD bytes, RelayOperation* operation, DWORD error);
  void CloseAssociation(UdpAssociation* association);

  IOCPService m_service;
  UDPProxyHandler* m_relayHandler = nullptr;
  std::set<RelayOperation*> m_operations;
  std::map<ULONGLONG, UdpAssociation*> m_associations;
  // What failed associations had queued, for DeliverUnrelayed, with the flag that says there
  // is some (read without the lock).
  std::vector<std::pair<ULONGLONG, QueuedDatagram>> m_unrelayed;
  std::atomic<bool> m_hasUnrelayed{false};
  LPFN_CONNECTEX m_connectEx = nullptr;
  BYTE m_proxyAddress[nfapi::kSocketAddressSize] = {};
  int m_proxyAddressLength = 0;
  std::string m_proxyUser;
  std::string m_proxyPassword;
  CRITICAL_SECTION m_lock;
};

}  // namespace UdpProxy
