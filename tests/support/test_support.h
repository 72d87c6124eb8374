// What tests of every folder share: temporary folders, files, waits with a deadline, byte
// strings written as hex, and child processes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the temporary folder, removed with everything in it at the end.
class TempFolder {
 public:
  // The folder's name starts with `prefix`, so a left-over folder tells which test made it.
  explicit TempFolder(const std::string& prefix = "parvo-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Polls `condition` every few milliseconds until it holds or `timeout` has passed; returns
// whether it held. For what no callback announces; never a way to measure time.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Bytes from hex text; everything but hex digits is ignored, so fields can be written apart.
std::vector<std::uint8_t> Hex(const std::string& text);
// Lower-case hex of the bytes, two digits each, no separators.
std::string ToHex(const void* bytes, std::size_t size);
template <class Bytes>
std::string ToHex(const Bytes& bytes) {
  return ToHex(bytes.data(), bytes.size());
}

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

// Sends `line` (a line feed is added) to the Unix stream socket at `path` and returns the first
// line of the answer without its line feed; empty when none came within `timeoutMs`. For the
// JSON-line control sockets of the stand-ins.
std::string AskUnixSocket(const std::string& path, const std::string& line, int timeoutMs);

// A child running in the background, its standard output and error written to files of its
// own; killed (SIGKILL) and reaped at destruction when it still runs.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::string& folder,
               const std::vector<std::string>& environment = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  int Pid() const { return pid_; }
  std::string Output() const;  // standard output so far
  std::string Errors() const;  // standard error so far
  // Whether it still runs; reaps it when it has ended.
  bool Running();
  // Sends the signal and waits; the exit status as RunResult gives it.
  int Stop(int signal);
  int Wait();

 private:
  TempFolder streams_;
  int pid_ = -1;
  int exitCode_ = -1;
};

// True when this process may make PID namespaces (unshare -p), as the tests that end
// processes by name need on a shared machine.
bool CanUsePidNamespace();

// The sanitizers' own fatal-signal handlers stand aside for children that test ours.
std::vector<std::string> CrashChildEnvironment();

}  // namespace testsupport
