/*
 * Keeps each redirected connection's driver record in a map keyed by its local port, under its own
 * lock. The base proxy claims a record by the accepted client's port, and StopProxy forgets them
 * all.
 */
#include "LocalTCPProxy.h"

#include <cstring>

#include "AutoLock.h"
#include "nfapi/socket_address.h"

namespace TcpProxy {

LocalTCPProxy::LocalTCPProxy() { InitializeCriticalSection(&m_portMapLock); }

LocalTCPProxy::~LocalTCPProxy() { DeleteCriticalSection(&m_portMapLock); }

void LocalTCPProxy::StopProxy() {
  TCPProxy::StopProxy();
  AutoLock lock(&m_portMapLock);
  m_portMap.clear();
}

void LocalTCPProxy::SaveOriginalConnInfo(const nfapi::TcpConnInfo& info) {
  AutoLock lock(&m_portMapLock);
  m_portMap[nfapi::AddressPort(info.localAddress)] = info;
}

bool LocalTCPProxy::TakeOriginalConnInfo(const sockaddr* clientAddress, nfapi::TcpConnInfo* info) {
  AutoLock lock(&m_portMapLock);
  auto found = m_portMap.find(nfapi::AddressPort(reinterpret_cast<const BYTE*>(clientAddress)));
  if (found == m_portMap.end()) return false;
  std::memcpy(info, &found->second, sizeof *info);
  // Erasing after the copy lets each saved record be taken once only.
  m_portMap.erase(found);
  return true;
}

}  // namespace TcpProxy
