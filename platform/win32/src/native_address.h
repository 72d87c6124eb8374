// Conversions between the Windows address layout (families 2 and 23), in which addresses cross
// the layer, and native socket addresses. Included only by code on the system's socket headers.
#pragma once

#include <sys/socket.h>

namespace win32 {

struct NativeAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
};

int NativeFamily(int windowsFamily);  // -1 for a family other than 2 and 23

// 0, or WSAEFAULT (too short) or WSAEAFNOSUPPORT.
int ToNativeAddress(const void* address, int length, NativeAddress& native);
// Writes as much of the Windows form as fits in capacity; returns its full length (16 or 28),
// or 0 for a family other than IPv4 and IPv6.
int ToWindowsAddress(const NativeAddress& native, void* address, int capacity);

}  // namespace win32
