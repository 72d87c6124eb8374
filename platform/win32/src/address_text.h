// Addresses written as text, read as Windows reads them.
#pragma once

#include "win32/types.h"

namespace win32 {

constexpr int kLargestAddress = 28;

// WSAStringToAddressA for family 2 ("a.b.c.d[:port]") or 23 ("[v6]:port" or "v6", each with an
// optional "%scope"): the address in the Windows layout, zero-filled; returns its length (16 or
// 28), or 0 when the text is no such address.
int ParseAddressText(const char* text, int family, unsigned char (&address)[kLargestAddress]);

// inet_addr: the IPv4 address in network byte order, or 0xffffffff.
ULONG ParseIPv4Text(const char* text);

}  // namespace win32
