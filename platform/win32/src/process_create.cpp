/*
 * Implements CreateProcessW by turning its UTF-16 arguments into a ChildStart of Linux paths and
 * UTF-8 strings, starting the child, and wrapping its pid and pidfd as process and thread handles.
 * The program comes from the application name when one is given, otherwise from the module at the
 * head of the command line, which FindProgram resolves. Every attempt, started or not, is written
 * to the shell record when a record file is set.
 */
#include <sys/stat.h>
#include <unistd.h>


#include "child_process.h"
#include "command_line.h"
#include "program_folder.h"
#include "shell_record.h"
#include "text_codec.h"
#include "win32/errors.h"
#include "win32/process_create.h"
#include "win32/windows_paths.h"

namespace win32 {
namespace {

// A module name in either form: a drive or device path ("C:\usr\bin\curl") to its Linux path,
// anything else with its backslashes as slashes.
std::string LinuxPathOf(const std::u16string& name) {
  std::string linuxPath;
  // Paths that WindowsToLinuxPath maps come back as Linux paths; otherwise "bin\tool" becomes
  // "bin/tool".
  if (WindowsToLinuxPath(name, linuxPath)) return linuxPath;
  linuxPath = WideToUtf8(name);
  for (char& c : linuxPath)
    if (c == '\\') c = '/';
  return linuxPath;
}

bool IsFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A bare name is looked for as Windows does: the program's own folder, the working folder,
// then the search path.
std::string FindProgram(const std::string& name) {
  // A name with a slash is used as given, whether relative or absolute.
  if (name.find('/') != std::string::npos) return name;
  std::string beside = ExecutableFolder() + "/" + name;
  if (IsFile(beside)) return beside;
  // The "./" prefix keeps the result a path rather than a bare name.
  if (IsFile(name)) return "./" + name;
  std::string found = FindInSearchPath(name);
  // When nothing is found, the bare name is returned unchanged.
  return found.empty() ? name : found;
}

std::vector<std::string> Utf8Texts(const std::vector<std::u16string>& texts) {
  std::vector<std::string> utf8;
  for (const std::u16string& text : texts) utf8.push_back(WideToUtf8(text));
  return utf8;
}

void Record(LPCWSTR applicationName, LPCWSTR commandLine, const ChildStart& start, LPVOID environment,
            DWORD creationFlags, BOOL inheritHandles, LPCWSTR currentDirectory, const StartedChild& child) {
  std::string file = ShellRecordFile();
  // An empty record file name means recording is off.
  if (file.empty()) return;
  ShellRecordLine line("CreateProcessW");
  line.Text("application", applicationName).Text("commandLine", commandLine).Text("program", start.program);
  line.Texts("arguments", start.arguments).Flag("inheritHandles", inheritHandles != FALSE);
  line.Number("creationFlags", creationFlags).Text("directory", currentDirectory);
  // The environment is written only when the caller passed a block of its own.
  if (environment) line.Texts("environment", start.environment);
  line.Flag("started", child.pid > 0).Number("error", child.error).Number("pid", child.pid);
  line.AppendTo(file);
}

}  // namespace
}  // namespace win32

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                    LPSTARTUPINFOW, LPPROCESS_INFORMATION information) {
  using namespace win32;
  // At least one of the two names must be non-empty, and information must be given to receive the
  // handles.
  if ((!applicationName || !*applicationName) && (!commandLine || !*commandLine)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!information) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ChildStart start;
  std::u16string line = commandLine ? std::u16string(commandLine) : std::u16string();
  if (applicationName && *applicationName) {
    // The application name is the module itself, found nowhere else; the command line, when
    // there is one, is the whole of the arguments, its first the name the program sees.
    start.program = LinuxPathOf(applicationName);
    // With no command line, the child gets a single argument: the application name as written.
    start.arguments = line.empty() ? std::vector<std::string>{WideToUtf8(applicationName)}
                                   : Utf8Texts(SplitCommandLine(line));
  } else {
    std::u16string module =
        ModuleOfCommandLine(line, [](const std::u16string& candidate) { return IsFile(FindProgram(LinuxPathOf(candidate))); });
    start.program = FindProgram(LinuxPathOf(module));
    start.arguments = Utf8Texts(SplitCommandLine(line));
  }
  start.environment = ChildEnvironment(environment, (creationFlags & CREATE_UNICODE_ENVIRONMENT) != 0);
  if (currentDirectory && *currentDirectory) start.folder = LinuxPathOf(currentDirectory);
  start.inheritDescriptors = inheritHandles != FALSE;

  StartedChild child = StartChild(start);
  // Recording happens before the failure check, so failed starts are logged with their error too.
  Record(applicationName, commandLine, start, environment, creationFlags, inheritHandles, currentDirectory, child);
  if (child.pid <= 0) {
    SetLastError(child.error);
    return FALSE;
  }
  InsertChildHandles(child.pid, child.pidfd, information->hProcess, information->hThread);
  information->dwProcessId = static_cast<DWORD>(child.pid);
  // The thread id reuses the pid; the thread handle is a second process object over the same
  // process.
  information->dwThreadId = static_cast<DWORD>(child.pid);
  return TRUE;
}
