// The programs the layer starts: CreateProcessW's and the desktop opener of ShellExecuteW.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "win32/types.h"

namespace win32 {

struct ChildStart {
  std::string program;                   // the executable's path
  std::vector<std::string> arguments;    // argv, its first the name the program is given
  std::vector<std::string> environment;  // "NAME=value"
  std::string folder;                    // working folder; "" for ours
  bool inheritDescriptors = false;       // false: only the standard streams go along
};

struct StartedChild {
  pid_t pid = -1;
  int pidfd = -1;     // owned by the caller
  DWORD error = 0;    // a Win32 error when pid is -1
};

// The file of that name in the first folder of PATH that has one; "" when none has.
std::string FindInSearchPath(const std::string& name);

// Starts the program once the exec has succeeded; the exec's failure comes back as the error
// Windows gives for it (a missing file, no right to run it, no program format, a missing folder).
StartedChild StartChild(const ChildStart& start);

// The environment a program started through CreateProcessW runs with: the caller's block
// (UTF-16 when `unicode`, else narrow), or ours when there is none. Whatever the layer gives
// its children besides lives here.
std::vector<std::string> ChildEnvironment(LPVOID block, bool unicode);

// The process handle (which collects the child when it ends and keeps its exit code) and a
// second handle signalled at the same moment, for the child's first thread. Takes the pidfd.
void InsertChildHandles(pid_t pid, int pidfd, HANDLE& process, HANDLE& thread);

}  // namespace win32
