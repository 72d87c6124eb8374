// Processes over /proc and signals: opening, image paths, snapshots, termination.
#pragma once

#include "types.h"

#define PROCESS_TERMINATE 0x0001
#define PROCESS_CREATE_THREAD 0x0002
#define PROCESS_VM_OPERATION 0x0008
#define PROCESS_VM_READ 0x0010
#define PROCESS_VM_WRITE 0x0020
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#define PROCESS_ALL_ACCESS 0x1FFFFF
#define SYNCHRONIZE 0x00100000L

// A process handle is signalled when the process ends.
HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
BOOL TerminateProcess(HANDLE process, UINT exitCode);
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// Image paths in drive-letter form ("C:\usr\bin\curl"), or with PROCESS_NAME_NATIVE in device
// form ("\Device\HarddiskVolume1\usr\bin\curl"). size: in characters, in and out.
#define PROCESS_NAME_NATIVE 0x00000001
BOOL QueryFullProcessImageNameA(HANDLE process, DWORD flags, LPSTR exeName, LPDWORD size);
BOOL QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR exeName, LPDWORD size);
DWORD GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR fileName, DWORD size);
DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR fileName, DWORD size);

#define TH32CS_SNAPPROCESS 0x00000002
struct PROCESSENTRY32W {
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  ULONG_PTR th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  WCHAR szExeFile[MAX_PATH];
};
using LPPROCESSENTRY32W = PROCESSENTRY32W*;
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry);
BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry);

// Writing another process's memory is not offered. In the calling process, the one write
// honoured is the five-byte x86 jump over an entry that the layer lets programs redirect
// (SetUnhandledExceptionFilter): the layer sends later calls of that entry to the jump's target,
// which is what the jump would do on Windows. Any other write fails with ERROR_NOACCESS.
BOOL WriteProcessMemory(HANDLE process, LPVOID baseAddress, LPCVOID buffer, SIZE_T size, SIZE_T* bytesWritten);
