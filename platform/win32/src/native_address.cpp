/*
 * Translates socket addresses between the Windows layout and the native one by copying the
 * fixed-size IPv4 or IPv6 structure and rewriting only its leading 16-bit family field.
 * ToNativeAddress checks the claimed length against that family's size before copying.
 * ToWindowsAddress builds the whole Windows form in a local buffer, so a short caller buffer still
 * gets a correct prefix and the full length back.
 */
#include "native_address.h"

#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "socket_object.h"
#include "win32/wsa_errors.h"

namespace win32 {
namespace {

// The Windows layouts share the native ones but for the family number.
constexpr int kInetLength = 16;
constexpr int kInet6Length = 28;
static_assert(sizeof(sockaddr_in) == kInetLength && sizeof(sockaddr_in6) == kInet6Length);

// memcpy reads the family from the caller's bytes without needing them aligned for a 16-bit load.
std::uint16_t FamilyOf(const void* address) {
  std::uint16_t family;
  std::memcpy(&family, address, sizeof family);
  return family;
}

}  // namespace

int NativeFamily(int windowsFamily) {
  if (windowsFamily == kWindowsFamilyInet) return AF_INET;
  if (windowsFamily == kWindowsFamilyInet6) return AF_INET6;
  return -1;
}

int ToNativeAddress(const void* address, int length, NativeAddress& native) {
  if (!address || length < static_cast<int>(sizeof(std::uint16_t))) return WSAEFAULT;
  int family = NativeFamily(FamilyOf(address));
  if (family < 0) return WSAEAFNOSUPPORT;
  int needed = family == AF_INET ? kInetLength : kInet6Length;
  if (length < needed) return WSAEFAULT;
  native = NativeAddress{};
  std::memcpy(&native.storage, address, needed);
  native.storage.ss_family = static_cast<sa_family_t>(family);
  native.length = static_cast<socklen_t>(needed);
  return 0;
}

int ToWindowsAddress(const NativeAddress& native, void* address, int capacity) {
  int family = native.storage.ss_family;
  if (family != AF_INET && family != AF_INET6) return 0;
  int length = family == AF_INET ? kInetLength : kInet6Length;
  unsigned char form[kInet6Length];
  std::memcpy(form, &native.storage, length);
  std::uint16_t windowsFamily = family == AF_INET ? kWindowsFamilyInet : kWindowsFamilyInet6;
  std::memcpy(form, &windowsFamily, sizeof windowsFamily);
  // A capacity of 12 for an IPv4 address copies 12 bytes yet still returns 16, so the caller
  // learns the size it needs.
  if (address && capacity > 0) std::memcpy(address, form, std::min(capacity, length));
  return length;
}

}  // namespace win32
