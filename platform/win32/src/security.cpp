// Token privileges: a Linux process has nothing to enable, so the calls succeed and change
// nothing. The token is a handle of its own, closed with CloseHandle.
#include <cstring>
#include <memory>
#include <string>

#include "handle_table.h"
#include "win32/errors.h"
#include "win32/security.h"
#include "win32/threads.h"

namespace {
class Token final : public win32::KernelObject {};
constexpr DWORD kDebugPrivilege = 20;  // SE_DEBUG_PRIVILEGE's published LUID
}  // namespace

BOOL OpenProcessToken(HANDLE process, DWORD, LPHANDLE token) {
  if (!token || process != GetCurrentProcess()) {
    SetLastError(token ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *token = win32::InsertHandle(std::make_shared<Token>());
  return TRUE;
}

BOOL LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, LUID* luid) {
  if (!name || !luid || (systemName && *systemName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (std::strcmp(name, SE_DEBUG_NAME) != 0) {
    SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return FALSE;
  }
  *luid = {kDebugPrivilege, 0};
  return TRUE;
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES previousState,
                           LPDWORD returnLength) {
  if (!win32::LookupHandleAs<Token>(token)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (previousState) previousState->PrivilegeCount = 0;
  if (returnLength) *returnLength = sizeof(DWORD);
  SetLastError(ERROR_SUCCESS);  // Windows reports all privileges assigned this way
  return TRUE;
}
