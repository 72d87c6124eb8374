// Folders, files and child processes for the application-core tests.
#pragma once

#include <string>
#include <vector>

namespace apptest {

// A fresh folder under the temporary folder, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
// A copy, not a link: the program folder is found through /proc/self/exe, which resolves links.
void CopyExecutable(const std::string& from, const std::string& to);

struct RunResult {
  int exitCode = -1;    // the exit status, or 128 + the signal that ended it
  std::string output;   // standard output
  std::string errors;   // standard error
};
// Runs argv[0] (a path) with the arguments, in folder, with extra environment entries
// ("NAME=value"); waits for it to end.
RunResult Run(const std::vector<std::string>& argv, const std::string& folder,
              const std::vector<std::string>& environment = {});

// True when this process may make PID namespaces (unshare -p), as the tests that end
// processes by name need on a shared machine.
bool CanUsePidNamespace();

// The sanitizers' own fatal-signal handlers stand aside for children that test ours.
std::vector<std::string> CrashChildEnvironment();

}  // namespace apptest
