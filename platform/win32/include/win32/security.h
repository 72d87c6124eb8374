// Token privileges. There is nothing to enable on Linux: the calls succeed and change nothing.
#pragma once

#include "types.h"

struct LUID {
  DWORD LowPart;
  LONG HighPart;
};
struct LUID_AND_ATTRIBUTES {
  LUID Luid;
  DWORD Attributes;
};
// Privileges is declared with one entry; PrivilegeCount says how many follow, so a state with more
// privileges needs a larger block than sizeof(TOKEN_PRIVILEGES).
struct TOKEN_PRIVILEGES {
  DWORD PrivilegeCount;
  LUID_AND_ATTRIBUTES Privileges[1];
};
using PTOKEN_PRIVILEGES = TOKEN_PRIVILEGES*;
#define TOKEN_QUERY 0x0008
#define TOKEN_ADJUST_PRIVILEGES 0x0020
#define SE_PRIVILEGE_ENABLED 0x00000002L
// A narrow name, for LookupPrivilegeValueA, which fills the LUID placed in LUID_AND_ATTRIBUTES.
#define SE_DEBUG_NAME "SeDebugPrivilege"

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, LPHANDLE token);
BOOL LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, LUID* luid);
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD bufferLength,
                           PTOKEN_PRIVILEGES previousState, LPDWORD returnLength);
