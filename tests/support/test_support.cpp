/*
 * Implements the shared helpers: temporary folders removed on destruction, polling waits, hex
 * conversion, redirection of standard error, scans of /proc, child processes and a line client for
 * Unix sockets. Children are started by Spawn with posix_spawnp in a process group of their own,
 * their output going to files in a TempFolder. Both Run and ChildProcess wait through ReapChild,
 * which polls waitpid via WaitUntil and, past its patience, kills the group, adds a test failure
 * and reaps for up to kStopPatience more. ChildProcess keeps the reaped exit code in exitCode_,
 * which Running, Stop and Wait share, so a child is reaped only once.
 */
#include "test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "win32/posix_ops.h"

// Walked by Environment to copy this process's own entries.
extern char** environ;

namespace testsupport {

// mkdtemp swaps the six X's in place for a unique suffix and makes the folder; throwing leaves no
// object with an empty path for the destructor to remove.
TempFolder::TempFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

std::string MakeLongFolder(const std::string& base, std::size_t length) {
  std::string path = base;
  // Example: base of 10 characters, length 120: parts of 50, 50, then 7 give sizes 61, 112, 120. A
  // base already as long as `length` is returned unchanged.
  while (path.size() < length) {
    std::size_t room = length - path.size() - 1;  // after the slash
    // A last component of one character would leave none for a following slash: keep two.
    std::size_t part = room > 50 ? (room - 50 < 2 ? 40 : 50) : room;
    path += "/" + std::string(part, 'd');
  }
  std::filesystem::create_directories(path);
  return path;
}

TempFolder::~TempFolder() {
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition runs before the deadline is checked, so a zero timeout still tries it once, as
  // AskUnixSocket's connect relies on.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool ThreadSleeps(pid_t threadId) {
  std::string text = ReadFile("/proc/self/task/" + std::to_string(threadId) + "/stat");
  // The state follows the command's closing parenthesis.
  auto end = text.rfind(')');
  // rfind finds the last ')', because the command name between the parentheses may itself hold
  // one; a thread that has ended has no file, so the text is empty and the answer false.
  return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
}

bool WaitUntilThreadSleeps(pid_t threadId, std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return ThreadSleeps(threadId); }, timeout);
}

std::vector<std::uint8_t> Hex(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::string digits;
  for (char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  // Example: "0a 1B-c" keeps the digits "0a1Bc" and gives 0x0a, 0x1b; an odd last digit is
  // dropped.
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::string HexString(const std::string& text) {
  std::vector<std::uint8_t> bytes = Hex(text);
  return std::string(bytes.begin(), bytes.end());
}

std::string ToHex(const void* bytes, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    auto byte = static_cast<const std::uint8_t*>(bytes)[i];
    // High nibble first: 0xa7 becomes "a7".
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

CapturedStderr::CapturedStderr() {
  // O_APPEND keeps writes from several threads at the file's end.
  int file = open((folder_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  if (file < 0) throw std::runtime_error("cannot make the file for standard error");
  // The saved copy of the old descriptor is close-on-exec, so children never inherit it; dup2 then
  // points descriptor 2 of the whole process at the file.
  saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  dup2(file, STDERR_FILENO);
  close(file);
}

CapturedStderr::~CapturedStderr() {
  // Restores the original standard error; writes after this no longer reach the file, though Text
  // can still read it while folder_ lives.
  dup2(saved_, STDERR_FILENO);
  close(saved_);
}

std::string CapturedStderr::Text() const { return ReadFile(folder_ / "stderr"); }

std::string ReadFile(const std::string& path) {
  // A missing or unreadable file yields an empty string, not an error, which the /proc readers
  // count on for processes and threads that are gone.
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

pid_t FindProcess(const std::string& name) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    std::string comm = ReadFile(entry.path().string() + "/comm");
    // Entries of /proc that are not processes have no comm file and are skipped by the empty
    // check; comm ends in a line feed, cut before comparing.
    if (comm.empty() || comm.substr(0, comm.find('\n')) != name) continue;
    // An orphan that ended stays a zombie while nobody reaps it, as the namespace's first
    // process, the test, does not: it runs no more.
    std::string stat = ReadFile(entry.path().string() + "/stat");
    auto close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
    // The first match wins; its directory name is the process id.
    return static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
  }
  return 0;
}

bool ProcessRunning(const std::string& name) { return FindProcess(name) > 0; }

void WriteFile(const std::string& path, const std::string& content) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  // Errors are not reported: a failed write leaves the file missing or short.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

void CopyExecutable(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  // Replaces the mode outright, so the copy is executable by its owner whatever the source's mode.
  std::filesystem::permissions(to, std::filesystem::perms::owner_all);
}

namespace {

// Example: exit(3) gives 3; death by SIGKILL (9) gives 137, the shells' convention the tests
// compare against.
int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// The child's exit status once it has ended within the patience, -1 when there is no such child;
// nothing while it still runs.
std::optional<int> ReapWithin(pid_t pid, std::chrono::milliseconds patience) {
  std::optional<int> code;
  WaitUntil(
      [&] {
        int status = 0;
        // WNOHANG returns 0 while the child runs, so the poll goes on; EINTR is retried, any other
        // error (no such child) ends it with -1.
        pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) code = ExitCodeOf(status);
        else if (ended < 0 && errno != EINTR) code = -1;
        return code.has_value();
      },
      patience);
  return code;
}

std::string CommandLine(const std::vector<std::string>& argv) {
  std::string line;
  // Joins with single spaces and no quoting: {"sh", "-c", "exit 3"} becomes "sh -c exit 3", the
  // form the failure messages show.
  for (const std::string& arg : argv) line += (line.empty() ? "" : " ") + arg;
  return line;
}

// Everything this process has, then the extra entries.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra) {
  std::vector<std::string> entries = Environment();
  // Appended, not merged: a name already present appears twice.
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

}  // namespace

int ReapChild(pid_t pid, const std::string& what, std::chrono::milliseconds patience) {
  if (std::optional<int> code = ReapWithin(pid, patience)) return *code;
  // The group exists only when Spawn was asked for one; otherwise this call fails and changes
  // nothing, and the next line kills the child alone.
  kill(-pid, SIGKILL);  // what it started too, when it leads its group
  kill(pid, SIGKILL);
  // 3000 ms prints as "3 s", the text the deadline tests match.
  ADD_FAILURE() << what << " did not end within " << patience.count() / 1000.0
                << " s; it was killed with its process group";
  // Killed, it ends at once unless the kernel holds it in an uninterruptible wait.
  return ReapWithin(pid, kStopPatience).value_or(-1);
}

std::vector<std::string> Environment(const std::vector<std::string>& dropped) {
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool drop = false;
    // rfind from position 0 matches only at the entry's start.
    for (const std::string& prefix : dropped) drop = drop || entry.rfind(prefix, 0) == 0;
    if (!drop) entries.push_back(entry);
  }
  return entries;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& folder,
            const std::vector<std::string>& environment, const std::string& outputPath,
            const std::string& errorsPath, bool ownGroup) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Opened in the child before exec; append mode lets several writers share the files.
  posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errorsPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // Copied because posix_spawnp takes non-const char*; the copies outlive the call.
  std::vector<std::string> entries = environment;
  std::vector<char*> env;
  for (auto& entry : entries) env.push_back(entry.data());
  env.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (ownGroup) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group id 0 makes the child lead a group numbered by its own id, which kill(-pid) in
    // ReapChild and Stop relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = 0;
  // posix_spawnp reports failure by its return value; pid is reset so callers see 0.
  if (posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), env.data()) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

std::vector<std::string> DyingWithItsStarter(std::vector<std::string> argv) {
  // Example: {"unshare", ...} becomes {"setpriv", "--pdeathsig", "KILL", "unshare", ...}.
  argv.insert(argv.begin(), {"setpriv", "--pdeathsig", "KILL"});
  return argv;
}

RunResult Run(const std::vector<std::string>& argv, const std::string& folder,
              const std::vector<std::string>& environment, std::chrono::milliseconds patience) {
  // The streams folder outlives the reaping, so both files are read before it is removed on
  // return.
  TempFolder streams("parvo-run");
  RunResult result;
  pid_t pid = Spawn(argv, folder, EnvironmentWith(environment), streams / "out", streams / "err", true);
  // Not started: exit code -1 and empty output and errors.
  if (pid <= 0) return result;
  result.exitCode = ReapChild(pid, CommandLine(argv), patience);
  result.output = ReadFile(streams / "out");
  result.errors = ReadFile(streams / "err");
  return result;
}

// Members are built in declaration order, so streams_ exists before Spawn writes into it; a failed
// spawn leaves pid_ at 0.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& folder,
                           const std::vector<std::string>& environment)
    : command_(CommandLine(argv)),
      streams_("parvo-child"),
      pid_(Spawn(argv, folder, EnvironmentWith(environment), streams_ / "out", streams_ / "err", true)) {}

ChildProcess::~ChildProcess() {
  // Kills the group and waits at most kStopPatience, failing the test if even that does not end
  // it.
  if (Running()) Stop(SIGKILL);
}

std::string ChildProcess::Output() const { return ReadFile(streams_ / "out"); }

std::string ChildProcess::Errors() const { return ReadFile(streams_ / "err"); }

bool ChildProcess::Running() {
  // A reaped child must not be passed to waitpid again: it would fail and be reported as still
  // running.
  if (pid_ <= 0 || exitCode_ >= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  exitCode_ = ExitCodeOf(status);
  return false;
}

int ChildProcess::Stop(int signal, std::chrono::milliseconds patience) {
  // Only a running child is signalled; an ended one just returns its kept code through Wait.
  if (Running()) kill(-pid_, signal);  // the group: what it forked goes with it
  return Wait(patience);
}

int ChildProcess::Wait(std::chrono::milliseconds patience) {
  // After a timeout ReapChild has killed the child, so the kept code is 128 + SIGKILL.
  if (pid_ > 0 && exitCode_ < 0) exitCode_ = ReapChild(pid_, command_, patience);
  return exitCode_;
}

std::uint16_t FreeTcpPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  std::uint16_t port = 0;
  // Port 0 makes the kernel choose; getsockname reads the choice. The socket is closed before
  // returning, so another process may still take the port first; 0 means any step failed.
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

LineClient::~LineClient() {
  if (fd_ >= 0) close(fd_);
}

bool LineClient::Connect(const std::string& socketPath, std::chrono::milliseconds timeout,
                         const std::function<bool()>& gaveUp) {
  // The layer's connect, so that sockets in folders of any length are reached.
  return WaitUntil(
             [&] {
               // Returning true stops the waiting, yet Connect still fails because fd_ is
               // negative.
               if (gaveUp && gaveUp()) return true;
               fd_ = win32::posix::ConnectUnix(socketPath, SOCK_STREAM);
               return fd_ >= 0;
             },
             timeout) &&
         fd_ >= 0;
}

bool LineClient::Request(const std::string& line, std::string& reply, std::chrono::milliseconds timeout) {
  if (fd_ < 0) return false;
  std::string out = line + "\n";
  // A partial send counts as failure; there is no retry.
  if (send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return false;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      reply = buffer_.substr(0, end);
      // Bytes after the line stay in buffer_, so a line already buffered from an earlier read is
      // returned before anything new is read.
      buffer_.erase(0, end + 1);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{fd_, POLLIN, 0};
    // The deadline covers the whole wait; left is recomputed for each poll.
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    ssize_t received = recv(fd_, chunk, sizeof chunk, 0);
    if (received <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(received));
  }
}

std::string AskUnixSocket(const std::string& path, const std::string& line, int timeoutMs) {
  LineClient client;
  std::string reply;
  // A zero timeout means one connection attempt; an empty result cannot be told from an empty
  // reply line.
  if (!client.Connect(path, std::chrono::milliseconds(0)) ||
      !client.Request(line, reply, std::chrono::milliseconds(timeoutMs)))
    return {};
  return reply;
}

bool CanUsePidNamespace() {
  TempFolder folder;
  // -f is needed because a new PID namespace holds only unshare's children, not unshare itself;
  // exit 0 means the namespaces could be made.
  return Run({"unshare", "-p", "-f", "--mount-proc", "true"}, folder.Path()).exitCode == 0;
}

std::vector<std::string> CrashChildEnvironment() {
  // Given as extra entries, added to the inherited environment by Run and ChildProcess.
  return {"ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigill=0:handle_sigfpe=0:detect_leaks=0"};
}

}  // namespace testsupport
