// Addresses from text.
#include <winsock2.h>

#include <cstring>

#include "address_text.h"
#include "winsock_results.h"

INT WSAStringToAddressA(LPSTR addressString, INT addressFamily, LPWSAPROTOCOL_INFOA, LPSOCKADDR address,
                        LPINT addressLength) {
  unsigned char parsed[win32::kLargestAddress];
  int length = win32::ParseAddressText(addressString, addressFamily, parsed);
  // A zero length means the text did not parse; for any family other than IPv4 or IPv6 this is
  // reported as an unsupported family instead.
  if (length == 0) return win32::FailCall(addressFamily == AF_INET || addressFamily == AF_INET6 ? WSAEINVAL
                                                                                                : WSAEAFNOSUPPORT);
  // A missing or too small length fails, and the needed size is written back whenever the length
  // pointer exists.
  if (!addressLength || *addressLength < length) {
    if (addressLength) *addressLength = length;
    return win32::FailCall(WSAEFAULT);
  }
  std::memcpy(address, parsed, static_cast<size_t>(length));
  *addressLength = length;
  return 0;
}

ULONG inet_addr(const char* text) { return win32::ParseIPv4Text(text); }
