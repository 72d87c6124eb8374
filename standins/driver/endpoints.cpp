/*
 * Sorts record codes by the endpoint kind their id names and marks ids known. Codes of neither
 * kind, such as 16 to 18, 24, 28 and 29, add no id to either set.
 */
#include "endpoints.h"

namespace kestrixd {

bool Endpoints::IsTcpCode(std::int32_t code) {
  return (code >= kTcpConnected && code <= kTcpResume) || code == kTcpConnectRequest || code == kTcpSetOption ||
         code == kTcpReinject || code == kTcpDeferredClose;
}

bool Endpoints::IsUdpCode(std::int32_t code) {
  return (code >= kUdpCreated && code <= kUdpResume) || code == kUdpConnectRequest || code == kUdpDisableFiltering;
}

void Endpoints::Learn(std::int32_t code, std::uint64_t id) {
  if (IsTcpCode(code)) knownTcp.insert(id);
  if (IsUdpCode(code)) knownUdp.insert(id);
}

}  // namespace kestrixd
