// The local TCP proxy as the system uses it: the redirection controller saves the record of
// each redirected connection under the connection's local port, and the proxy takes it when the
// connection arrives from that port.
#pragma once

#include <map>

#include "TCPProxy.h"

namespace TcpProxy {

class LocalTCPProxy : public TCPProxy {
 public:
  LocalTCPProxy();
  // Stop the proxy first.
  ~LocalTCPProxy() override;

  // Also forgets every saved record.
  void StopProxy() override;
  // Under the map lock: the record's local port (network byte order) takes the record, in place
  // of any record saved for that port before.
  void SaveOriginalConnInfo(const nfapi::TcpConnInfo& info);
  // Under the map lock: the record saved for the client's port, which is then forgotten.
  bool TakeOriginalConnInfo(const sockaddr* clientAddress, nfapi::TcpConnInfo* info) override;

 private:
  std::map<USHORT, nfapi::TcpConnInfo> m_portMap;
  CRITICAL_SECTION m_portMapLock;
};

}  // namespace TcpProxy
