// The name of the running Windows version, which names the driver file that fits it.
#pragma once

#include <string>

#include <windows.h>

// "Win-8" for 6.3 and "Win-10" for 10.0 (11 and the servers since 2016 say 10.0 as well), from
// ntdll's own version numbers; older systems by the table of WindowsNameFromVersion. Prints
// "此电脑的版本为:<name>" (or "版本获取失败" and gives "") to standard output.
std::string GetWindowsVersionName();
// The table for systems before 6.3: version, platform and product type from GetVersionExW,
// the processor architecture of GetSystemInfo and the SM_SERVERR2 metric. "" for combinations
// the table does not know, "未知操作系统" for a major version it does not know.
std::string WindowsNameFromVersion(const OSVERSIONINFOEXW& version, WORD architecture, int serverR2);
