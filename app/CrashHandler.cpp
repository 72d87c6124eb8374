/*
 * Installs a last-chance crash handler. InstallCrashHandler sets CrashFilter and then patches
 * kernel32's SetUnhandledExceptionFilter, so later calls reach a stub that returns null. When a
 * fault reaches CrashFilter, it builds the dump path in a stack buffer, writes a minidump, ends
 * the companion processes and exits.
 */
#include "CrashHandler.h"

#include <cstdint>
#include <cstring>

#include "ProcessUtils.h"
#include "win32/fault_safe.h"

namespace {

const WCHAR kDumpFileName[] = u"CrashDumpFile.dmp";

// The executable's folder followed by the dump's name, built in place: no heap inside the fault.
bool DumpPath(WCHAR (&path)[MAX_PATH]) {
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  DWORD slash = length;
  while (slash > 0 && path[slash - 1] != u'/') --slash;
  if (slash == 0) return false;
  constexpr DWORD kNameLength = sizeof kDumpFileName / sizeof(WCHAR);  // terminator included
  // Example: a 100-unit folder part plus the 18 units of the name and terminator needs 118 of
  // MAX_PATH's 260.
  if (slash + kNameLength > MAX_PATH) return false;
  std::memcpy(path + slash, kDumpFileName, sizeof kDumpFileName);
  return true;
}

}  // namespace

bool InstallCrashHandler() {
  // The filter must be set before the patch, because after the patch this call would reach the
  // stub and do nothing.
  SetUnhandledExceptionFilter(CrashFilter);
  return DisableSetUnhandledExceptionFilter();
}

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* exception) {
  WCHAR path[MAX_PATH] = {};
  if (DumpPath(path)) WriteMiniDump(path, exception);
  EndCompanionsByName();
  FatalAppExitW(static_cast<UINT>(-1), u"Fatal Error");
  return 0;
}

bool DisableSetUnhandledExceptionFilter() {
  HMODULE kernel32 = LoadLibraryW(u"kernel32.dll");
  if (!kernel32) return false;
  FARPROC entry = GetProcAddress(kernel32, "SetUnhandledExceptionFilter");
  if (!entry) return false;
  // A relative jump from the entry to our replacement: E9 and the distance from the jump's end.
  auto from = reinterpret_cast<std::intptr_t>(entry) + 5;
  auto distance = reinterpret_cast<std::intptr_t>(&BlockedSetUnhandledExceptionFilter) - from;
  if (distance < INT32_MIN || distance > INT32_MAX) return false;
  auto displacement = static_cast<std::int32_t>(distance);
  BYTE jump[5] = {0xE9};
  std::memcpy(jump + 1, &displacement, sizeof displacement);
  SIZE_T written = 0;
  return WriteProcessMemory(GetCurrentProcess(), reinterpret_cast<LPVOID>(entry), jump, sizeof jump, &written) &&
         written == sizeof jump;
}

LPTOP_LEVEL_EXCEPTION_FILTER WINAPI BlockedSetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER) {
  return nullptr;
}

bool WriteMiniDump(LPCWSTR path, EXCEPTION_POINTERS* exception) { return win32::WriteCrashDump(path, exception); }
