/*
 * Keeps a per-thread count of COM and OLE initialisation calls, and makes version 4 random GUIDs
 * from getrandom.
 */
#include "win32/ole.h"

#include <sys/random.h>

#include <cerrno>

namespace {
thread_local unsigned t_comInitCount = 0;

// The first call on a thread gets S_OK and each later one S_FALSE; both entry points share one
// count, and uninitialising at zero leaves the count at zero.
HRESULT Initialize() { return t_comInitCount++ == 0 ? S_OK : S_FALSE; }
void Uninitialize() {
  if (t_comInitCount > 0) --t_comInitCount;
}
}  // namespace

HRESULT OleInitialize(LPVOID reserved) {
  if (reserved) return E_INVALIDARG;
  return Initialize();
}

void OleUninitialize() { Uninitialize(); }

HRESULT CoInitialize(LPVOID reserved) {
  if (reserved) return E_INVALIDARG;
  return Initialize();
}

void CoUninitialize() { Uninitialize(); }

HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_INVALIDARG;
  unsigned char bytes[16];
  size_t got = 0;
  // getrandom can return fewer bytes than asked or be interrupted, so the loop runs until 16 bytes
  // arrive and fails on an error other than EINTR or on a zero return.
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return E_FAIL;
    got += static_cast<size_t>(n);
  }
  guid->Data1 = static_cast<DWORD>(bytes[0]) << 24 | static_cast<DWORD>(bytes[1]) << 16 |
                static_cast<DWORD>(bytes[2]) << 8 | bytes[3];
  guid->Data2 = static_cast<WORD>(bytes[4] << 8 | bytes[5]);
  // Version 4 in the top bits of the third part, the RFC 4122 variant in the first byte of
  // the last eight.
  guid->Data3 = static_cast<WORD>(0x4000 | ((bytes[6] & 0x0F) << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) guid->Data4[i] = bytes[8 + i];
  guid->Data4[0] = static_cast<BYTE>(0x80 | (guid->Data4[0] & 0x3F));
  return S_OK;
}
