// System information. Processor count and architecture can be set by tests (win32/testing.h).
#pragma once

#include "types.h"

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_ARCHITECTURE_IA64 6
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_ARM64 12

struct SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;

void GetSystemInfo(LPSYSTEM_INFO info);
void GetNativeSystemInfo(LPSYSTEM_INFO info);

// Exported by "kernel32". A 32-bit program on 64-bit Windows turns the system-folder
// redirection off with it; this system has one system folder, so it does nothing and succeeds.
BOOLEAN Wow64EnableWow64FsRedirection(BOOLEAN enable);

#define SM_SERVERR2 89
// Exported by "user32". No metric the program asks for applies here: each is 0 (SM_SERVERR2:
// not Windows Server 2003 R2).
int GetSystemMetrics(int index);
