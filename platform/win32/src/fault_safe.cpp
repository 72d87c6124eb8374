/*
 * Finds a process by its image name, kills a process by id and writes text to standard output,
 * using the /proc scan and plain system calls.
 */
#include "win32/fault_safe.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "proc_scan.h"
#include "write_all.h"

namespace win32 {

bool FindProcessIdByImageName(const char* name, DWORD* processId) {
  struct Search {
    const char* name;
    pid_t found;
  } search{name, 0};
  auto visit = [](const ProcessInfo& process, void* context) {
    auto* s = static_cast<Search*>(context);
    // Returning true keeps the scan going; the first exact name match stops it.
    if (std::strcmp(process.imageName, s->name) != 0) return true;
    s->found = process.pid;
    return false;
  };
  // Fails when the scan fails or when nothing matched; a found pid of 0 stands for no match.
  if (!ForEachProcess(visit, &search) || search.found == 0) return false;
  *processId = static_cast<DWORD>(search.found);
  return true;
}

bool KillProcessId(DWORD processId) {
  // Id 0 is refused, because kill with pid 0 would signal the caller's whole process group.
  return processId != 0 && kill(static_cast<pid_t>(processId), SIGKILL) == 0;
}

void WriteStandardOutput(const char* text) { WriteAll(STDOUT_FILENO, text, std::strlen(text)); }

}  // namespace win32
