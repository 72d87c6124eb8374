// Image paths of processes: asked of the driver, which can name any process, and turned from the
// device form into drive-letter form; or asked of the operating system alone.
#include <string>

#include "client_state.h"
#include "device.h"
#include "drive_map.h"
#include "nfapi/nfapi.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/modules.h"
#include "win32/processes.h"
#include "win32/security.h"

namespace nfapi {

namespace {

constexpr DWORD kMinPathBuffer = 260;

using QueryImageNameAFn = BOOL (*)(HANDLE, DWORD, LPSTR, LPDWORD);
using QueryImageNameWFn = BOOL (*)(HANDLE, DWORD, LPWSTR, LPDWORD);

// Not every system has them; looked up once.
struct ImageNameCalls {
  QueryImageNameAFn narrow = nullptr;
  QueryImageNameWFn wide = nullptr;
  ImageNameCalls() {
    if (HMODULE kernel32 = GetModuleHandleW(u"kernel32")) {
      narrow = reinterpret_cast<QueryImageNameAFn>(GetProcAddress(kernel32, "QueryFullProcessImageNameA"));
      wide = reinterpret_cast<QueryImageNameWFn>(GetProcAddress(kernel32, "QueryFullProcessImageNameW"));
    }
  }
};

const ImageNameCalls& ImageNames() {
  static const ImageNameCalls calls;
  return calls;
}

HANDLE OpenForQuery(DWORD processId) {
  return OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
}

}  // namespace

bool GetProcessPathById(DWORD processId, WCHAR* buffer, DWORD length) {
  ClientState& client = Client();
  AutoLock lock(client.globalLock);
  // Every failure leaves its reason as the last error, for the trace of a connection that went
  // straight because its process could not be named.
  if (!client.initialised || client.device == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (!buffer || length < kMinPathBuffer) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  DWORD bytes = length > 0x7FFFFFFFu ? 0xFFFFFFFEu : length * 2;
  DWORD returned = 0;
  if (!IoControl(kIoctlProcessPath, &processId, sizeof processId, buffer, bytes, &returned)) return false;
  if (returned == 0) {
    SetLastError(ERROR_NOT_FOUND);
    return false;
  }
  // The driver's answer ends where it says, and never past the buffer.
  DWORD end = returned / 2 < length - 1 ? returned / 2 : length - 1;
  buffer[end] = 0;
  std::u16string devicePath(buffer);

  DriveMap& map = TheDriveMap();
  DriveMapEntry entry;
  std::u16string result = devicePath;
  if (map.Find(devicePath, &entry) || (map.Rebuild(), map.Find(devicePath, &entry)))
    result = entry.drive + devicePath.substr(entry.devicePathLength);
  if (result.empty() || result.size() >= length) {
    SetLastError(result.empty() ? ERROR_NOT_FOUND : ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  result.copy(buffer, result.size());
  buffer[result.size()] = 0;
  return true;
}

namespace {
// Through QueryFullProcessImageName where the system has it, else the main module's file name.
template <class Char, class Query, class ModuleName>
DWORD QueryImagePath(DWORD processId, Char* buffer, DWORD size, Query query, ModuleName moduleName) {
  HANDLE process = OpenForQuery(processId);
  if (!process) return 0;
  DWORD result = query ? query(process, 0, buffer, &size) : moduleName(process, nullptr, buffer, size);
  CloseHandle(process);
  return result;
}
}  // namespace

DWORD QueryProcessImagePathA(DWORD processId, char* buffer, DWORD size) {
  return QueryImagePath(processId, buffer, size, ImageNames().narrow, &GetModuleFileNameExA);
}

DWORD QueryProcessImagePathW(DWORD processId, WCHAR* buffer, DWORD size) {
  return QueryImagePath(processId, buffer, size, ImageNames().wide, &GetModuleFileNameExW);
}

void EnableDebugPrivilege() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (LookupPrivilegeValueA(nullptr, SE_DEBUG_NAME, &privileges.Privileges[0].Luid))
    AdjustTokenPrivileges(token, FALSE, &privileges, sizeof privileges, nullptr, nullptr);
  CloseHandle(token);
}

}  // namespace nfapi
