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

// Makes (with its parents) and returns a folder inside `base` whose path is exactly `length`
// characters long, in components of at most 50, for paths that no Unix socket address holds.
std::string MakeLongFolder(const std::string& base, std::size_t length);

// Polls `condition` every few milliseconds until it holds or `timeout` has passed; returns
// whether it held. For what no callback announces; never a way to measure time.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Whether the thread of this process (its kernel id, gettid) is asleep in the kernel now, as a
// thread blocked in a wait is; false for one that has ended.
bool ThreadSleeps(pid_t threadId);
// Waits until it is; false when it is not within the time limit.
bool WaitUntilThreadSleeps(pid_t threadId, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Bytes from hex text; everything but hex digits is ignored, so fields can be written apart.
std::vector<std::uint8_t> Hex(const std::string& text);
// The same bytes in a string, for tests that keep bytes as text.
std::string HexString(const std::string& text);
// Hex text of `count` zero bytes, to write long zero fields apart from the others.
inline std::string HexZeros(std::size_t count) { return std::string(count * 2, '0'); }
// Lower-case hex of the bytes, two digits each, no separators.
std::string ToHex(const void* bytes, std::size_t size);
template <class Bytes>
std::string ToHex(const Bytes& bytes) {
  return ToHex(bytes.data(), bytes.size());
}
// The bytes of a value as it lies in memory (a packed record, say).
template <class T>
std::vector<std::uint8_t> BytesOf(const T& value) {
  const auto* at = reinterpret_cast<const std::uint8_t*>(&value);
  return std::vector<std::uint8_t>(at, at + sizeof value);
}

// While it lives, whatever any thread writes to standard error goes to a file of its own.
class CapturedStderr {
 public:
  CapturedStderr();
  ~CapturedStderr();
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;
  // What has come so far.
  std::string Text() const;

 private:
  TempFolder folder_{"parvo-stderr"};
  int saved_ = -1;
};

std::string ReadFile(const std::string& path);
// Makes the file's folder first when it is missing.
void WriteFile(const std::string& path, const std::string& content);
// A copy, not a link: the program folder is found through /proc/self/exe, which resolves links.
void CopyExecutable(const std::string& from, const std::string& to);
// A process of that name (its comm) runs in this test's PID namespace.
bool ProcessRunning(const std::string& name);
// The id of a running process of that name; 0 when none runs.
pid_t FindProcess(const std::string& name);

// This process's environment ("NAME=value"), without the entries that start with one of the
// prefixes (such as "PARVO_").
std::vector<std::string> Environment(const std::vector<std::string>& dropped = {});
// Starts argv[0] (a path, or a name looked up in PATH) with the arguments, in folder, with
// exactly `environment`, its standard output and error appended to the two files, in a process
// group of its own with `ownGroup`; the child's id, or 0 when it could not be started. The caller
// waits for it.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& folder,
            const std::vector<std::string>& environment, const std::string& outputPath,
            const std::string& errorsPath, bool ownGroup = false);

// How long the waits on a child take at most before they kill its process group and fail the
// test, naming what did not end: a child stopped by a signal, one that ends by itself, and the
// rerun of a test in namespaces of its own (whose own waits fit inside it). All stay below the
// test's own time limit, so that a hang fails in words rather than by ctest's kill.
constexpr std::chrono::seconds kStopPatience{30};
constexpr std::chrono::seconds kEndPatience{60};
constexpr std::chrono::seconds kOwnNamespacesPatience{110};

// Waits for the child `pid` to end and reaps it; past the patience it kills the child and its
// process group and fails the test, naming `what`. The exit status as RunResult gives it, -1 when
// there is no such child.
int ReapChild(pid_t pid, const std::string& what, std::chrono::milliseconds patience = kEndPatience);

struct RunResult {
  int exitCode = -1;    // the exit status, or 128 + the signal that ended it
  std::string output;   // standard output
  std::string errors;   // standard error
};
// The command line that runs argv killed as soon as the thread that starts it ends, so that a
// helper of a test that dies or is killed for its time neither lives on nor keeps the test's
// output open; start it on the test's own thread, and with posix_spawnp.
std::vector<std::string> DyingWithItsStarter(std::vector<std::string> argv);

// Runs argv[0] (a path) with the arguments, in folder, with extra environment entries
// ("NAME=value"), in a process group of its own; waits for it to end, at most the patience (see
// ReapChild).
RunResult Run(const std::vector<std::string>& argv, const std::string& folder,
              const std::vector<std::string>& environment = {},
              std::chrono::milliseconds patience = kEndPatience);

// A child running in the background, its standard output and error written to files of its
// own, in a process group of its own (signals reach what it forked too); killed (SIGKILL) and
// reaped at destruction when it still runs.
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
  // Sends the signal to its group and waits, at most the patience (see ReapChild); the exit
  // status as RunResult gives it.
  int Stop(int signal, std::chrono::milliseconds patience = kStopPatience);
  // Waits for it to end by itself, at most the patience.
  int Wait(std::chrono::milliseconds patience = kEndPatience);

 private:
  std::string command_;  // for the failure that names a child that did not end
  TempFolder streams_;
  int pid_ = -1;
  int exitCode_ = -1;
};

// A TCP port on 127.0.0.1 that nothing listened on a moment ago, for a peer that cannot be told
// to take port 0.
std::uint16_t FreeTcpPort();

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
// One request line to the Unix stream socket at `path` and the first reply line, without its line
// feed; empty when none came within `timeoutMs`. For the JSON-line control sockets of the stand-ins.
std::string AskUnixSocket(const std::string& path, const std::string& line, int timeoutMs);


// True when this process may make PID namespaces (unshare -p), as the tests that end
// processes by name need on a shared machine.
bool CanUsePidNamespace();

// For tests that end processes by name or need the system's fixed ports: the test runs again,
// alone, in a PID and network namespace of its own (loopback up), and that run's outcome is
// this test's. Put first in the test's body:
//   RUN_IN_OWN_NAMESPACES();
#define RUN_IN_OWN_NAMESPACES()                                                                  \
  do {                                                                                           \
    if (!testsupport::InsideOwnNamespaces()) {                                                   \
      if (!testsupport::CanUsePidNamespace()) GTEST_SKIP() << "needs PID and network namespaces"; \
      testsupport::RunTestInOwnNamespaces();                                                     \
      return;                                                                                    \
    }                                                                                            \
  } while (false)
// The same, with the test's executable run from a copy of programFolder (and its own copy
// there), for tests that need a program folder of their own beside the running executable.
#define RUN_IN_OWN_NAMESPACES_IN_COPY_OF(programFolder)                                          \
  do {                                                                                           \
    if (!testsupport::InsideOwnNamespaces()) {                                                   \
      if (!testsupport::CanUsePidNamespace()) GTEST_SKIP() << "needs PID and network namespaces"; \
      testsupport::RunTestInOwnNamespaces(programFolder);                                        \
      return;                                                                                    \
    }                                                                                            \
  } while (false)
bool InsideOwnNamespaces();
// Runs the current test in the namespaces and adds a failure with its output when it fails.
void RunTestInOwnNamespaces(const std::string& programFolder = "");
// Called before RUN_IN_OWN_NAMESPACES: the run's output is shown when it passes too, for a
// scenario whose printed account of what it did is part of its result.
void ShowOutputOfOwnNamespaces();

// The sanitizers' own fatal-signal handlers stand aside for children that test ours.
std::vector<std::string> CrashChildEnvironment();

}  // namespace testsupport
