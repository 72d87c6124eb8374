/*
 * Starts a kestrixd process for each test and gives it a temporary system root. TempSystemRoot
 * makes the folder, replaces it with a longer one if it is shorter than asked, and points
 * PARVO_SYSROOT and PARVO_KESTRIXD at the root and the binary. Its destructor ends every kestrixd
 * whose command line names that root, found by scanning /proc. Kestrixd spawns the binary with the
 * root and its name, and counts it as running only once it writes a byte to descriptor 3. Control
 * sends one JSON request over the control socket and turns a missing or unparsable reply into an
 * ok:false object; stopping sends SIGTERM and falls back to SIGKILL.
 */
#include "kestrixd_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "test_support.h"
#include "win32/proc_file.h"
#include "win32/system_root.h"

// The spawned kestrixd gets this process's environment, including the two variables set by
// TempSystemRoot.
extern char** environ;

namespace kestrixd_test {
namespace {

constexpr int kStartPatienceMs = 30000;
constexpr int kStopPatienceMs = 10000;

// "" for a process that is gone, also when it goes while its command line is read.
std::string CommandLine(pid_t pid) {
  std::string commandLine;
  win32::ReadProcFile("/proc/" + std::to_string(pid) + "/cmdline", commandLine);
  return commandLine;
}

// Waits for a process to end, through a pidfd, and reaps it when it is a child of ours.
bool WaitGone(pid_t pid, int patienceMs) {
  // A pidfd becomes readable when the process ends; if it cannot be opened, the process is taken
  // as already gone. waitpid then reaps a child of ours and just fails for any other process.
  int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool gone = true;
  if (process >= 0) {
    pollfd ended{process, POLLIN, 0};
    gone = poll(&ended, 1, patienceMs) == 1;
    close(process);
  }
  int status;
  if (gone) waitpid(pid, &status, WNOHANG);
  return gone;
}

bool End(pid_t pid) {
  // A failed kill means there is no process to signal, which counts as ended. false means SIGKILL
  // was needed, even if the process then died.
  if (kill(pid, SIGTERM) != 0) return true;
  if (WaitGone(pid, kStopPatienceMs)) return true;
  kill(pid, SIGKILL);
  WaitGone(pid, kStopPatienceMs);
  return false;
}

}  // namespace

std::string KestrixdPath() { return std::string(PARVO_DIST_DIR) + "/kestrixd"; }

TempSystemRoot::TempSystemRoot(std::size_t minimumLength) : path_(folder_.Path()) {
  // Only a root shorter than minimumLength is replaced, by a long folder made inside the temporary
  // one.
  if (path_.size() < minimumLength) path_ = testsupport::MakeLongFolder(folder_.Path(), minimumLength);
  setenv("PARVO_SYSROOT", path_.c_str(), 1);
  setenv("PARVO_KESTRIXD", KestrixdPath().c_str(), 1);
}

// The folder goes after this, once no kestrixd serves it any more.
TempSystemRoot::~TempSystemRoot() { EndDrivers(); }

bool TempSystemRoot::PlaceDriverFile(const std::string& name) const {
  std::error_code error;
  std::filesystem::create_directories(folder_ / "system32/drivers", error);
  std::ofstream file(folder_ / ("system32/drivers/" + name + ".sys"));
  file << "driver stand-in\n";
  return !error && file.good();
}

std::vector<pid_t> TempSystemRoot::DriverProcesses() const {
  std::vector<pid_t> found;
  // Each argument in /proc cmdline ends with a zero byte, so the needle matches --sysroot followed
  // by exactly this root: /tmp/a does not match /tmp/ab.
  const std::string needle = std::string("--sysroot") + '\0' + Path() + '\0';
  DIR* processes = opendir("/proc");
  if (!processes) return found;
  while (dirent* entry = readdir(processes)) {
    // Non-numeric entries such as self give 0 and are skipped.
    pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::string command = CommandLine(pid);
    if (command.find("kestrixd") != std::string::npos && command.find(needle) != std::string::npos)
      found.push_back(pid);
  }
  closedir(processes);
  return found;
}

bool TempSystemRoot::EndDrivers() const {
  bool allEnded = true;
  // End is called before the && so that every process is ended, even after one has failed.
  for (pid_t pid : DriverProcesses()) allEnded = End(pid) && allEnded;
  return allEnded;
}

Kestrixd::Kestrixd(std::vector<std::string> options, std::string name, std::size_t rootLength)
    : root_(rootLength), name_(std::move(name)) {
  if (root_.Path().empty()) return;
  int ready[2];
  // O_CLOEXEC keeps both pipe ends out of the child. The dup2 to descriptor 3 makes a copy without
  // that flag, so the child keeps only that copy.
  if (pipe2(ready, O_CLOEXEC) != 0) return;
  std::vector<std::string> arguments = {KestrixdPath(), "--sysroot", root_.Path(), "--name", name_,
                                        "--ready-fd", "3"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments = testsupport::DyingWithItsStarter(std::move(arguments));
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
  pid_t pid = -1;
  bool spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end, so the read sees end of file instead of hanging if kestrixd
  // dies without writing.
  close(ready[1]);
  char byte = 0;
  pollfd wait{ready[0], POLLIN, 0};
  // Running needs one byte within 30 s; otherwise a process that was spawned is ended, and pid_ is
  // left unset.
  bool started = spawned && poll(&wait, 1, kStartPatienceMs) == 1 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (started) {
    pid_ = pid;
  } else if (spawned) {
    End(pid);
  }
}

Kestrixd::~Kestrixd() { Stop(); }

bool Kestrixd::Stop() {
  // Stop can be called twice, because pid_ is reset after the first call.
  if (pid_ <= 0) return true;
  bool ended = End(pid_);
  pid_ = -1;
  return ended;
}

nlohmann::json Kestrixd::Control(const nlohmann::json& request, int timeoutMs) const {
  auto failure = [](const std::string& error) { return nlohmann::json{{"ok", false}, {"error", error}}; };
  const std::string reply =
      testsupport::AskUnixSocket(win32::DeviceControlPath(root_.Path(), name_), request.dump(), timeoutMs);
  if (reply.empty()) return failure("no reply");
  // Parsing without exceptions gives a discarded value for text that is not JSON.
  nlohmann::json parsed = nlohmann::json::parse(reply, nullptr, false);
  return parsed.is_discarded() ? failure("the reply is no JSON") : parsed;
}

}  // namespace kestrixd_test
