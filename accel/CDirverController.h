// The redirection controller: the filter-driver client's event handler. It sends the TCP
// connections of the game's processes to the local TCP proxy and their UDP datagrams through
// the UDP relay proxy, both of which reach the companion's SOCKS5 endpoint on loopback; all
// other traffic goes back to the driver unchanged.
//
// Calling order: StartRedirect once per session; handler calls while the filter-driver client
// runs; Shutdown (the client's shutdown, then StopRedirect). Handler slots run on the client's
// workers, OnRelayDatagram and OnUnrelayedDatagram on the UDP proxy's completion thread (the
// latter also on a worker whose datagram found its association's set-up too late).
//
// Locks: m_udpLock may be held while the UDP proxy's or the filter-driver client's lock is
// taken, never the reverse; SendDatagram and DeleteAssociation are called without it. The TCP
// proxy's port-map lock is taken alone.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "LocalTCPProxy.h"
#include "UDPProxy.h"
#include "UDPProxyHandler.h"
#include "nfapi/event_handler.h"
#include "nfapi/records.h"

// Final: the two interfaces have no destructor slot, so a controller is only ever deleted as
// itself, never through a base or a class derived from it.
class CDirverController final : public nfapi::NF_EventHandler, public UdpProxy::UDPProxyHandler {
 public:
  CDirverController();
  ~CDirverController();
  CDirverController(const CDirverController&) = delete;
  CDirverController& operator=(const CDirverController&) = delete;

  // socksServer: "address:port" of the companion's SOCKS5 endpoint (IPv4, or IPv6 as
  // "[addr]:port"); processList: the game's comma-separated image names, empty for every
  // process. Starts both proxies, the filter-driver client and its four rules. False, with
  // everything it started stopped again, when the address does not parse, a proxy does not
  // start, the client does not initialise or the driver refuses the UDP or the TCP rule.
  bool StartRedirect(const std::string& socksServer, const std::string& processList);
  // Stops both proxies and forgets all UDP state; the target list and SOCKS address stay until
  // the next start. 0.
  int StopRedirect();
  // The filter-driver client's shutdown, then StopRedirect: no handler call runs while the
  // proxies stop.
  void Shutdown();
  bool StartLocalProxies();

  // The companion that the session started: never redirected, whatever its name, for its
  // upstream traffic would otherwise loop back into itself. 0 for none.
  void SetCompanionProcessId(DWORD processId) { m_companionProcessId = processId; }
  // The filter-driver client lost its driver: no connection of the game is redirected any more.
  // Traced each time it is found true; the session ends on the first.
  bool DriverLost();

  static bool ParseProcessList(const std::string& text, std::vector<std::string>& names);
  // The process's image path ends in one of the target names (process 4 is "system").
  bool IsTargetProcess(DWORD processId);

  void ThreadStart() override {}
  void ThreadEnd() override {}
  void TcpConnectRequest(ULONGLONG id, nfapi::TcpConnInfo* info) override;
  void TcpConnected(ULONGLONG id, nfapi::TcpConnInfo* info) override {}
  void TcpClosed(ULONGLONG id, nfapi::TcpConnInfo* info) override {}
  void TcpReceive(ULONGLONG id, const char* data, int length) override;
  void TcpSend(ULONGLONG id, const char* data, int length) override;
  void TcpCanReceive(ULONGLONG id) override {}
  void TcpCanSend(ULONGLONG id) override {}
  void UdpCreated(ULONGLONG id, nfapi::UdpConnInfo* info) override;
  void UdpConnectRequest(ULONGLONG id, nfapi::UdpConnRequest* request) override {}
  void UdpClosed(ULONGLONG id, nfapi::UdpConnInfo* info) override;
  void UdpReceive(ULONGLONG id, const unsigned char* remoteAddress, const char* data, int length,
                  nfapi::UdpOptions* options) override;
  void UdpSend(ULONGLONG id, const unsigned char* remoteAddress, const char* data, int length,
               nfapi::UdpOptions* options) override;
  void UdpCanReceive(ULONGLONG id) override {}
  void UdpCanSend(ULONGLONG id) override {}

  void OnRelayDatagram(ULONGLONG endpointId, const char* data, int length, const sockaddr* source,
                       int sourceLength) override;
  void OnUnrelayedDatagram(ULONGLONG endpointId, const char* data, int length, const BYTE* destination,
                           int destinationLength) override;

 private:
  // The image path in UTF-8, "" when it cannot be had.
  static std::string ProcessImagePath(DWORD processId);
  bool IsTargetPath(const std::string& imagePath) const;
  bool IsCompanionProcess(DWORD processId, const std::string& imagePath) const;
  // A target (every process when the list is empty), and never the companion; the image path
  // is read once for both.
  bool IsRedirected(DWORD processId);
  int SocksServerLength() const;
  nfapi::ResultCode AddRule(int protocol, BYTE direction, ULONG remoteAddress, ULONG remoteMask, DWORD flags);

  std::vector<std::string> m_targetNames;
  std::string m_socksUser;
  std::string m_socksPassword;
  BYTE m_socksServer[nfapi::kSocketAddressSize] = {};
  TcpProxy::LocalTCPProxy m_tcpProxy;
  // Endpoint id -> the options head and bytes of its first datagram (empty when it had none);
  // an entry means the endpoint's association was created.
  std::map<ULONGLONG, std::vector<unsigned char>> m_udpOptions;
  UdpProxy::UDPProxy m_udpProxy;
  std::set<ULONGLONG> m_udpEndpoints;
  CRITICAL_SECTION m_udpLock;
  nfapi::FilterRule m_ruleScratch = {};
  std::atomic<DWORD> m_companionProcessId{0};
};
