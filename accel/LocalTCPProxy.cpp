#include "LocalTCPProxy.h"

#include <cstring>

#include "AutoLock.h"

namespace TcpProxy {

namespace {

// The 16-bit field after the family, as it stands (network byte order).
USHORT PortOf(const void* address) {
  USHORT port;
  std::memcpy(&port, static_cast<const BYTE*>(address) + 2, sizeof port);
  return port;
}

}  // namespace

LocalTCPProxy::LocalTCPProxy() { InitializeCriticalSection(&m_portMapLock); }

LocalTCPProxy::~LocalTCPProxy() { DeleteCriticalSection(&m_portMapLock); }

void LocalTCPProxy::StopProxy() {
  TCPProxy::StopProxy();
  AutoLock lock(&m_portMapLock);
  m_portMap.clear();
}

void LocalTCPProxy::SaveOriginalConnInfo(const nfapi::TcpConnInfo& info) {
  AutoLock lock(&m_portMapLock);
  m_portMap[PortOf(info.localAddress)] = info;
}

bool LocalTCPProxy::TakeOriginalConnInfo(const sockaddr* clientAddress, nfapi::TcpConnInfo* info) {
  AutoLock lock(&m_portMapLock);
  auto found = m_portMap.find(PortOf(clientAddress));
  if (found == m_portMap.end()) return false;
  std::memcpy(info, &found->second, sizeof *info);
  m_portMap.erase(found);
  return true;
}

}  // namespace TcpProxy
