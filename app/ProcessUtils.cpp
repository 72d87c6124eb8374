#include "ProcessUtils.h"

#include <cstdio>

#include "TextConvert.h"
#include "win32/fault_safe.h"

bool FindProcessByName(DWORD& processId, const std::string& name) {
  std::u16string wideName = AnsiToWide(name);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (wideName == entry.szExeFile) {
      processId = entry.th32ProcessID;
      CloseHandle(snapshot);
      std::printf("找到进程: %s\n", name.c_str());
      std::fflush(stdout);
      return true;
    }
  }
  CloseHandle(snapshot);
  return false;
}

bool KillProcessById(DWORD processId) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE | PROCESS_CREATE_THREAD | PROCESS_VM_OPERATION | PROCESS_VM_WRITE |
                                   PROCESS_QUERY_INFORMATION,
                               FALSE, processId);
  if (!process) return false;
  TerminateProcess(process, 0);
  CloseHandle(process);
  return true;
}

void EndCompanionsByName() {
  for (const char* name : {"vantor.exe", "vozoviri.exe"}) {
    DWORD processId = 0;
    if (!win32::FindProcessIdByImageName(name, &processId)) continue;
    win32::WriteStandardOutput("找到进程: ");
    win32::WriteStandardOutput(name);
    win32::WriteStandardOutput("\n");
    win32::KillProcessId(processId);
  }
}
