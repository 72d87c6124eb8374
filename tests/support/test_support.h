// What tests of every folder share: temporary folders, files, waits with a deadline, byte
// strings written as hex, and child processes.
#pragma once

#include <sys/types.h>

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
// Makes the file's folder first when it is missing.
void WriteFile(const std::string& path, const std::string& content);
// A copy, not a link: the program folder is found through /proc/self/exe, which resolves links.
void CopyExecutable(const std::string& from, const std::string& to);

// This process's environment ("NAME=value"), without the entries that start with one of the
// prefixes (such as "PARVO_").
std::vector<std::string> Environment(const std::vector<std::string>& dropped = {});
// Starts argv[0] (a path, or a name looked up in PATH) with the arguments, in folder, with
// exactly `environment`, its standard output and error appended to the two files; the child's
// id, or 0 when it could not be started. The caller waits for it.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& folder,
            const std::vector<std::string>& environment, const std::string& outputPath,
            const std::string& errorsPath);

struct RunResult {
  int exitCode = -1;    // the exit status, or 128 + the signal that ended it
  std::string output;   // standard output
  std::string errors;   // standard error
};
// Runs argv[0] (a path) with the arguments, in folder, with extra environment entries
// ("NAME=value"); waits for it to end.
RunResult Run(const std::vector<std::string>& argv, const std::string& folder,
              const std::vector<std::string>& environment = {});

// One end of a line protocol over a Unix stream socket: a request line out, a reply line in.
class LineClient {
 public:
  LineClient() = default;
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;
  ~LineClient();

  // Tries until the socket accepts, `gaveUp` says to stop, or `timeout` has passed.
  bool Connect(const std::string& socketPath, std::chrono::milliseconds timeout = std::chrono::seconds(20),
               const std::function<bool()>& gaveUp = nullptr);
  bool Connected() const { return fd_ >= 0; }
  // Sends the line (a line feed is added) and waits for the next line back, without its line
  // feed; false when it cannot be sent or nothing comes back in time.
  bool Request(const std::string& line, std::string& reply,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  int fd_ = -1;
  std::string buffer_;
};

// True when this process may make PID namespaces (unshare -p), as the tests that end
// processes by name need on a shared machine.
bool CanUsePidNamespace();

// The sanitizers' own fatal-signal handlers stand aside for children that test ours.
std::vector<std::string> CrashChildEnvironment();

}  // namespace testsupport
