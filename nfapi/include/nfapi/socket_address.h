// The socket address field of the driver records, as the program reads and writes it: the
// Windows layout (family 2 or 23, port and address in network byte order), 16 bytes for IPv4
// and 28 for IPv6. Fields whose family is neither take one of two lengths, and each caller says
// which by the rule it calls.
#pragma once

#include <cstring>

#include "nfapi/records.h"

namespace nfapi {

inline WORD AddressFamily(const BYTE* field) {
  WORD family;
  std::memcpy(&family, field, sizeof family);
  return family;
}

// Network byte order, as it stands in the field.
inline USHORT AddressPort(const BYTE* field) {
  USHORT port;
  std::memcpy(&port, field + 2, sizeof port);
  return port;
}

// 28 for IPv6, else 16: a field of any other family is taken as no longer than IPv4's.
inline int AddressLengthShortUnlessIPv6(const BYTE* field) {
  return static_cast<int>(AddressFamily(field) == kFamilyIpv6 ? kSocketAddressSize : kSocketAddressV4Size);
}

// 16 for IPv4, else 28: a field of any other family is taken whole.
inline int AddressLengthFullUnlessIPv4(const BYTE* field) {
  return static_cast<int>(AddressFamily(field) == kFamilyIpv4 ? kSocketAddressV4Size : kSocketAddressSize);
}

// The unspecified address of the family (IPv6 for any but IPv4) at the port (network byte
// order) into the 28-byte field, zero beyond it; its length.
inline int UnspecifiedAddress(WORD family, USHORT port, BYTE* field) {
  std::memset(field, 0, kSocketAddressSize);
  WORD written = family == kFamilyIpv4 ? kFamilyIpv4 : kFamilyIpv6;
  std::memcpy(field, &written, sizeof written);
  std::memcpy(field + 2, &port, sizeof port);
  return AddressLengthShortUnlessIPv6(field);
}

// The loopback address of the family (127.0.0.1 for IPv4, ::1 for any other) at the port, the
// same way.
inline int LoopbackAddress(WORD family, USHORT port, BYTE* field) {
  int length = UnspecifiedAddress(family, port, field);
  if (family == kFamilyIpv4) {
    const BYTE loopback[4] = {127, 0, 0, 1};
    std::memcpy(field + 4, loopback, sizeof loopback);
  } else {
    field[8 + 15] = 1;  // after the flow information, the last byte of the address
  }
  return length;
}

}  // namespace nfapi
