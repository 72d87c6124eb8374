#pragma once

#include <winsock2.h>

namespace UdpProxy {

// Receives the datagrams that come back from the SOCKS5 relay, and those that waited for an
// association that failed, with no lock of the proxy held: on the proxy's completion thread, or
// on the thread whose SendDatagram found the association's set-up past its deadline.
class UDPProxyHandler {
 public:
  // source is the sender the relay names, in a 28-byte socket address field (zero beyond its
  // sourceLength of 16 or 28 bytes), so it can be handed on as a driver record's address.
  virtual void OnRelayDatagram(ULONGLONG endpointId, const char* data, int length, const sockaddr* source,
                               int sourceLength) = 0;
  // A datagram of the endpoint queued while its association was set up, which then failed: it
  // goes the way the endpoint's datagrams go without an association, in the order they came.
  virtual void OnUnrelayedDatagram(ULONGLONG endpointId, const char* data, int length, const BYTE* destination,
                                   int destinationLength) = 0;

 protected:
  ~UDPProxyHandler() = default;
};

}  // namespace UdpProxy
