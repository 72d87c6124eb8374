// The process list over /proc, in a form that is async-signal-safe (no heap, no locks, no
// stdio), so that both process snapshots and the crash filter walk it.
#pragma once

#include <sys/types.h>

namespace win32 {

struct ProcessInfo {
  pid_t pid;
  pid_t parentPid;
  long threads;
  // The file name of /proc/PID/exe; the kernel's comm (cut at 15 bytes) when that link cannot
  // be read, as for kernel threads and other users' processes.
  char imageName[256];
};

// Calls visit for every live process in ascending pid order (the order in which /proc lists
// them); zombies are skipped. Stops early when visit returns false. False when /proc cannot
// be read.
using ProcessVisitor = bool (*)(const ProcessInfo& process, void* context);
bool ForEachProcess(ProcessVisitor visit, void* context);

// Fills info for one process; false when it is gone or a zombie.
bool ReadProcessInfo(pid_t pid, ProcessInfo& info);

}  // namespace win32
