#include "ProgramRun.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "win32/posix_ops.h"

extern char** environ;

namespace programtest {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollPeriod = std::chrono::milliseconds(20);

}  // namespace

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

ProgramProcess::~ProgramProcess() {
  if (socket_ >= 0) close(socket_);
  Kill();
}

bool ProgramProcess::Connect() {
  auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    if (Wait(std::chrono::milliseconds(0))) return false;
    int fd = win32::posix::ConnectUnix(socketPath_, SOCK_STREAM);
    if (fd >= 0) {
      socket_ = fd;
      return true;
    }
    std::this_thread::sleep_for(kPollPeriod);
  }
  return false;
}

nlohmann::json ProgramProcess::Request(const nlohmann::json& request) {
  const nlohmann::json noReply = {{"ok", false}, {"error", "no reply"}};
  if (socket_ < 0) return noReply;
  std::string line = request.dump() + "\n";
  if (send(socket_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return noReply;
  auto deadline = Clock::now() + kPatience;
  for (;;) {
    size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string reply = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return nlohmann::json::parse(reply, nullptr, false);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd ready{socket_, POLLIN, 0};
    if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0) return noReply;
    char chunk[4096];
    ssize_t received = recv(socket_, chunk, sizeof chunk, 0);
    if (received <= 0) return noReply;
    buffer_.append(chunk, static_cast<size_t>(received));
  }
}

nlohmann::json ProgramProcess::WaitForWindow(const std::string& layout) {
  auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    nlohmann::json reply = Request({{"cmd", "windows"}});
    if (!reply.value("ok", false)) return nullptr;
    for (const auto& window : reply["windows"])
      if (window["layout"] == layout) return window;
    std::this_thread::sleep_for(kPollPeriod);
  }
  return nullptr;
}

std::optional<int> ProgramProcess::Wait(std::chrono::milliseconds patience) {
  auto deadline = Clock::now() + patience;
  while (!status_) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (done < 0 || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPollPeriod);
  }
  return status_;
}

void ProgramProcess::Kill() {
  if (status_) return;
  kill(pid_, SIGKILL);
  int status = 0;
  if (waitpid(pid_, &status, 0) == pid_) status_ = 128 + SIGKILL;
}

ProgramFolder::ProgramFolder() {
  std::string pattern = (fs::temp_directory_path() / "parvo-run-XXXXXX").string();
  base_ = mkdtemp(pattern.data()) ? pattern : "";
  program_ = base_ + "/program";
  root_ = base_ + "/sysroot";
  fs::copy(PARVO_DIST_DIR, program_, fs::copy_options::recursive);
  // A run of an earlier build leaves its files in the program folder; a copy starts without.
  for (const char* runtime : {"sys.ini", "log", "CrashDumpFile.dmp"}) fs::remove_all(program_ + "/" + runtime);
  fs::create_directories(root_);
}

ProgramFolder::~ProgramFolder() {
  processes_.clear();
  std::error_code ignored;
  fs::remove_all(base_, ignored);
}

std::string ProgramFolder::MakeFolder(const std::string& name) const {
  std::string path = base_ + "/" + name;
  fs::create_directories(path);
  return path;
}

std::string ProgramFolder::Log() const { return ReadFile(program_ + "/log/parvo.log"); }

ProgramProcess& ProgramFolder::Start(const Options& options) {
  std::string socketFolder = options.socketFolder.empty() ? base_ : options.socketFolder;
  std::string socketPath = options.automation ? socketFolder + "/ui" + std::to_string(++started_) + ".sock" : "";
  std::vector<std::string> environment;
  auto overridden = [&](const std::string& entry) {
    for (const std::string& extra : options.environment)
      if (entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0) return true;
    return false;
  };
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    if (text.rfind("PARVO_", 0) != 0 && text.rfind("DISPLAY=", 0) != 0 && !overridden(text)) environment.push_back(text);
  }
  if (!overridden("PARVO_SYSROOT=")) environment.push_back("PARVO_SYSROOT=" + root_);
  if (options.automation) environment.push_back("PARVO_UI_AUTOMATION=" + socketPath);
  for (const std::string& extra : options.environment) environment.push_back(extra);
  std::vector<char*> envp;
  for (std::string& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);

  std::string executable = program_ + "/parvo";
  std::string folder = options.workingFolder.empty() ? base_ : options.workingFolder;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (base_ + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (base_ + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  char* argv[] = {executable.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  processes_.push_back(std::make_unique<ProgramProcess>(pid, socketPath));
  return *processes_.back();
}

bool ProgramFolder::RepackSkin(const std::vector<std::string>& removed,
                               const std::vector<std::pair<std::string, std::string>>& replaced) {
  std::string sources = base_ + "/skin-sources";
  fs::remove_all(sources);
  fs::copy(PARVO_SOURCE_DIR "/skin", sources, fs::copy_options::recursive);
  fs::remove(sources + "/CMakeLists.txt");
  for (const std::string& path : removed) fs::remove(sources + "/" + path);
  for (const auto& [path, content] : replaced) WriteFile(sources + "/" + path, content);
  std::string archive = program_ + "/skin.dll";
  fs::remove(archive);
  std::string command = "cd '" + sources + "' && zip -q -r -X '" + archive + "' .";
  return std::system(command.c_str()) == 0;
}

}  // namespace programtest
