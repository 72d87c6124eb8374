/*
 * Reports a Windows version to GetVersionEx and RtlGetNtVersionNumbers; by default this is Windows
 * 10 build 19045, workstation. Tests replace it under a mutex through SetWindowsVersion.
 */
#include <cstring>
#include <mutex>

#include "win32/errors.h"
#include "win32/version.h"

namespace {

struct WindowsVersion {
  DWORD major, minor, build;
  BYTE productType;
};
constexpr WindowsVersion kDefault{10, 0, 19045, VER_NT_WORKSTATION};
constexpr WORD kSingleUserTerminalServices = 0x0100;  // what every workstation edition reports

std::mutex g_mutex;
WindowsVersion g_version = kDefault;

// Returns a copy, so callers read a consistent triple without holding the lock.
WindowsVersion Current() {
  std::lock_guard lock(g_mutex);
  return g_version;
}

template <class Info, class ExInfo>
BOOL Fill(Info* info) {
  // The caller must set dwOSVersionInfoSize to the size of the plain or the extended struct; any
  // other size fails, and so does null.
  if (!info || (info->dwOSVersionInfoSize != sizeof(Info) && info->dwOSVersionInfoSize != sizeof(ExInfo))) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  WindowsVersion version = Current();
  info->dwMajorVersion = version.major;
  info->dwMinorVersion = version.minor;
  info->dwBuildNumber = version.build;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  // The extended fields are written only when the caller passed the larger struct, so a plain
  // struct is never overrun.
  if (info->dwOSVersionInfoSize == sizeof(ExInfo)) {
    auto* extended = static_cast<ExInfo*>(info);
    extended->wServicePackMajor = 0;
    extended->wServicePackMinor = 0;
    extended->wSuiteMask = kSingleUserTerminalServices;
    extended->wProductType = version.productType;
    extended->wReserved = 0;
  }
  return TRUE;
}

}  // namespace

BOOL GetVersionExA(LPOSVERSIONINFOA info) { return Fill<OSVERSIONINFOA, OSVERSIONINFOEXA>(info); }
BOOL GetVersionExW(LPOSVERSIONINFOW info) { return Fill<OSVERSIONINFOW, OSVERSIONINFOEXW>(info); }

void RtlGetNtVersionNumbers(LPDWORD major, LPDWORD minor, LPDWORD build) {
  WindowsVersion version = Current();
  if (major) *major = version.major;
  if (minor) *minor = version.minor;
  // The top four bits are set on the build number, so 19045 comes out as 0xF0004A65.
  if (build) *build = version.build | 0xF0000000u;
}

namespace win32test {
void SetWindowsVersion(DWORD major, DWORD minor, DWORD build, BYTE productType) {
  std::lock_guard lock(g_mutex);
  g_version = {major, minor, build, productType};
}
void ResetWindowsVersion() {
  std::lock_guard lock(g_mutex);
  g_version = kDefault;
}
}  // namespace win32test
