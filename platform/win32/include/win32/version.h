// The Windows version the layer reports: 10.0 workstation by default, settable for tests.
#pragma once

#include "types.h"

#define VER_NT_WORKSTATION 0x1
#define VER_NT_DOMAIN_CONTROLLER 0x2
#define VER_NT_SERVER 0x3

struct OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
// The plain forms are the leading part of the extended ones; dwOSVersionInfoSize tells which.
using OSVERSIONINFOA = OSVERSIONINFOEXA;
using OSVERSIONINFOW = OSVERSIONINFOEXW;
using LPOSVERSIONINFOA = OSVERSIONINFOA*;
using LPOSVERSIONINFOW = OSVERSIONINFOW*;

BOOL GetVersionExA(LPOSVERSIONINFOA info);
BOOL GetVersionExW(LPOSVERSIONINFOW info);
// Exported by "ntdll"; the build number carries 0xF0000000 on release builds of Windows.
void RtlGetNtVersionNumbers(LPDWORD major, LPDWORD minor, LPDWORD build);

namespace win32test {
// What GetVersionEx and RtlGetNtVersionNumbers report from now on.
void SetWindowsVersion(DWORD major, DWORD minor, DWORD build, BYTE productType);
void ResetWindowsVersion();
}  // namespace win32test
