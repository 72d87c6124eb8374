/*
 * Works out a name for the running Windows version. ntdll's RtlGetNtVersionNumbers is asked first
 * and settles 6.3 and 10.0 by itself; any other answer, or no such export, falls through to
 * GetVersionExW, GetSystemInfo and SM_SERVERR2, whose values WindowsNameFromVersion maps through
 * its table. Every name found is printed and handed back by Announce, while a failed GetVersionExW
 * prints its own message and returns an empty name.
 */
#include "WindowsVersionName.h"

#include <cstdio>

namespace {

using RtlGetNtVersionNumbersFunction = void (*)(LPDWORD major, LPDWORD minor, LPDWORD build);

// Returns its argument, so that a caller can print and return a name in one expression.
std::string Announce(const std::string& name) {
  std::printf("此电脑的版本为:%s\n", name.c_str());
  return name;
}

}  // namespace

std::string WindowsNameFromVersion(const OSVERSIONINFOEXW& version, WORD architecture, int serverR2) {
  // Any product type other than a workstation, domain controllers included, takes the server names
  // below.
  const bool workstation = version.wProductType == VER_NT_WORKSTATION;
  const DWORD major = version.dwMajorVersion, minor = version.dwMinorVersion;
  switch (major) {
    case 4:
      // Version 4.0 is shared by NT and 95; only the platform id tells them apart.
      if (minor == 0 && version.dwPlatformId == VER_PLATFORM_WIN32_NT) return "Microsoft Windows NT 4.0";
      if (minor == 0 && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return "Microsoft Windows 95";
      if (minor == 10) return "Microsoft Windows 98";
      if (minor == 90) return "Microsoft Windows Me";
      return "";
    case 5:
      if (minor == 0) return "Microsoft Windows 2000";
      if (minor == 1) return "Microsoft Windows XP";
      if (minor == 2) {
        // For example, 5.2 on a workstation with an AMD64 processor is x64 XP, while 5.2 on a
        // server with a nonzero SM_SERVERR2 is Server 2003 R2.
        if (workstation && architecture == PROCESSOR_ARCHITECTURE_AMD64)
          return "Microsoft Windows XP Professional x64 Edition";
        return serverR2 != 0 ? "Microsoft Windows Server 2003 R2" : "Microsoft Windows Server 2003";
      }
      return "";
    case 6:
      if (minor == 0) return workstation ? "Microsoft Windows Vista" : "Microsoft Windows Server 2008";
      if (minor == 1) return workstation ? "Win-7" : "Microsoft Windows Server 2008 R2";
      if (minor == 2) return workstation ? "Microsoft Windows 8" : "Microsoft Windows Server 2012";
      return "";
    default:
      return "未知操作系统";
  }
}

std::string GetWindowsVersionName() {
  HMODULE ntdll = LoadLibraryW(u"ntdll.dll");
  auto versionNumbers = ntdll ? reinterpret_cast<RtlGetNtVersionNumbersFunction>(
                                    GetProcAddress(ntdll, "RtlGetNtVersionNumbers"))
                              : nullptr;
  if (versionNumbers) {
    DWORD major = 0, minor = 0, build = 0;
    versionNumbers(&major, &minor, &build);
    // These two come from ntdll because GetVersionExW's answer on such systems depends on the
    // application's manifest.
    if (major == 6 && minor == 3) return Announce("Win-8");
    if (major == 10 && minor == 0) return Announce("Win-10");
  }
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  OSVERSIONINFOEXW version{};
  // The size must be that of the EX structure, or GetVersionExW does not fill in the product type.
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExW(&version)) {
    std::printf("版本获取失败\n");
    return "";
  }
  return Announce(WindowsNameFromVersion(version, system.wProcessorArchitecture, GetSystemMetrics(SM_SERVERR2)));
}
