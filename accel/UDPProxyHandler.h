#pragma once

#include <winsock2.h>

namespace UdpProxy {

// Receives the datagrams that come back from the SOCKS5 relay, on the proxy's completion
// thread, with no lock of the proxy held.
class UDPProxyHandler {
 public:
  // source is the sender the relay names, in a 28-byte socket address field (zero beyond its
  // sourceLength of 16 or 28 bytes), so it can be handed on as a driver record's address.
  virtual void OnRelayDatagram(ULONGLONG endpointId, const char* data, int length, const sockaddr* source,
                               int sourceLength) = 0;

 protected:
  ~UDPProxyHandler() = default;
};

}  // namespace UdpProxy
