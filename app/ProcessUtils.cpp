/*
 * Finds processes by image name and ends them, doing the lookup, the ending and the printing
 * through the win32 fault_safe layer.
 */
#include "ProcessUtils.h"

#include <initializer_list>

#include "win32/fault_safe.h"

bool FindProcessByName(DWORD& processId, const char* name) {
  if (!win32::FindProcessIdByImageName(name, &processId)) return false;
  win32::WriteStandardOutput("找到进程: ");
  win32::WriteStandardOutput(name);
  win32::WriteStandardOutput("\n");
  return true;
}

bool KillProcessById(DWORD processId) { return win32::KillProcessId(processId); }

void EndCompanionsByName() {
  // Each name is looked up once, so only its first match is ended.
  for (const char* name : {"vantor.exe", "vozoviri.exe"}) {
    DWORD processId = 0;
    if (FindProcessByName(processId, name)) KillProcessById(processId);
  }
}
