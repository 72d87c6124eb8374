/*
 * Puts the filter driver's file into the system's drivers folder before the driver is used. It
 * logs the processor width and Windows name, keeps any kestrix.sys already there, and otherwise
 * copies the matching file from the program folder.
 */
#include "DriverFile.h"

#include <windows.h>

#include "WindowsVersionName.h"
#include "app/TraceLog.h"

namespace {

constexpr const char* kDriverName = "kestrix";

using Wow64EnableRedirectionFunction = BOOLEAN (*)(BOOLEAN enable);

// "x64" or "x32"; a 32-bit program on a 64-bit system reads the 64-bit system folder from
// here on.
std::string ProcessorWidth() {
  SYSTEM_INFO native{};
  GetNativeSystemInfo(&native);
  if (native.wProcessorArchitecture != PROCESSOR_ARCHITECTURE_AMD64 &&
      native.wProcessorArchitecture != PROCESSOR_ARCHITECTURE_IA64)
    return "x32";
  // Turned off so that, in a 32-bit process, the drivers folder below is the 64-bit one rather
  // than its redirected 32-bit counterpart.
  if (HMODULE kernel32 = GetModuleHandleW(u"kernel32"))
    if (auto enable = reinterpret_cast<Wow64EnableRedirectionFunction>(
            GetProcAddress(kernel32, "Wow64EnableWow64FsRedirection")))
      enable(FALSE);
  return "x64";
}

}  // namespace

bool PlaceDriverFile(const std::string& programFolder) {
  std::string width = ProcessorWidth();
  CTraceLog::GetInstance()->Trace(TRACE_INFO, "系统%s位", width.c_str());
  CTraceLog::GetInstance()->Trace(TRACE_INFO, "当前%s系统", GetWindowsVersionName().c_str());

  char systemFolder[MAX_PATH] = {};
  UINT length = GetSystemDirectoryA(systemFolder, MAX_PATH);
  // A result of 0 means failure, and MAX_PATH or more is the size needed, so the buffer then holds
  // no complete path.
  if (length == 0 || length >= MAX_PATH) return false;
  std::string destination = std::string(systemFolder) + "/drivers/" + kDriverName + ".sys";
  if (PathFileExistsA(destination.c_str())) return true;

  std::string windowsName = GetWindowsVersionName();
  if (windowsName.empty()) return false;
  std::string source = programFolder + "/driver/" + width + "/" + windowsName + ".sys";
  return CopyFileA(source.c_str(), destination.c_str(), FALSE) != FALSE;
}
