/*
 * Starts parvo-backend for a test and ends it again. The constructor spawns it with --port 0 and a
 * control socket in the fixture's own temporary folder. It reads the chosen port as the first line
 * of the child's standard output through a pipe, and sends standard error to a file that Errors()
 * reads. Stop(), which the destructor also runs, sends SIGTERM, then SIGKILL, and reaps the child.
 */
#include "backend_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

extern char** environ;

namespace backend_test {
namespace {

constexpr int kStartPatienceMs = 30000;
constexpr int kStopPatienceMs = 10000;

// Polls every 2 ms without blocking; a waitpid error other than EINTR (for example no such child)
// also counts as ended, leaving status untouched.
bool WaitEnded(pid_t pid, int patienceMs, int& status) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
  while (true) {
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid || (ended < 0 && errno != EINTR)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    usleep(2000);
  }
}

// Reads the first line of `fd` (the port), waiting up to patienceMs.
std::string FirstLine(int fd, int patienceMs) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
  while (text.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{fd, POLLIN, 0};
    // The remaining time is worked out again before each poll, so the whole line must come within
    // patienceMs, not each read.
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) != 1) return {};
    char chunk[256];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return {};
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return text.substr(0, text.find('\n'));
}

}  // namespace

Fetched Fetch(const std::string& url, const std::vector<std::string>& curlOptions) {
  testsupport::TempFolder folder("parvo-fetch");
  std::vector<std::string> argv = {"curl", "-s", "-o", folder / "body", "-w", "%{http_code}"};
  argv.insert(argv.end(), curlOptions.begin(), curlOptions.end());
  argv.push_back(url);
  const testsupport::RunResult run = testsupport::Run(argv, folder.Path());
  Fetched fetched;
  fetched.curlExit = run.exitCode;
  // curl prints only the code asked for by -w, "000" when no response came, which atoi turns into
  // 0.
  fetched.status = std::atoi(run.output.c_str());
  fetched.body = testsupport::ReadFile(folder / "body");
  return fetched;
}

std::string BackendPath() { return std::string(PARVO_DIST_DIR) + "/parvo-backend"; }

bool MakeTestAuthority(const std::string& folder) {
  return testsupport::Run({BackendPath(), "make-certs", folder}, "/").exitCode == 0;
}

BackendStandin::BackendStandin(bool tls, std::vector<std::string> options) : tls_(tls) {
  if (tls_ && !MakeTestAuthority(folder_ / "certs")) return;
  std::vector<std::string> arguments = {BackendPath(), "--port", "0", "--control", ControlPath()};
  if (tls_) arguments.insert(arguments.end(), {"--tls", folder_ / "certs"});
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments = testsupport::DyingWithItsStarter(std::move(arguments));
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int output[2];
  // Both ends are close-on-exec; the dup2 copy onto descriptor 1 does not keep that flag, so only
  // the child's standard output stays open in it.
  if (pipe2(output, O_CLOEXEC) != 0) return;
  const std::string errorsPath = folder_ / "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const bool spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed here, or a child that ends without printing would leave
  // FirstLine waiting the full 30 s instead of seeing end of file.
  close(output[1]);
  const std::string port = spawned ? FirstLine(output[0], kStartPatienceMs) : std::string();
  close(output[0]);
  const long number = port.empty() ? 0 : std::strtol(port.c_str(), nullptr, 10);
  // pid_ is set before the port check, so Stop() can end a child that started but printed no valid
  // port.
  if (spawned) pid_ = pid;
  if (number <= 0 || number > 65535) {
    Stop();
    return;
  }
  port_ = static_cast<std::uint16_t>(number);
}

BackendStandin::~BackendStandin() { Stop(); }

std::string BackendStandin::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
std::string BackendStandin::HttpsBaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
std::string BackendStandin::AccUrl() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/acc"; }
std::string BackendStandin::CaFile() const { return tls_ ? folder_ / "certs/ca.pem" : std::string(); }
std::string BackendStandin::Errors() const { return testsupport::ReadFile(folder_ / "stderr"); }

nlohmann::json BackendStandin::Control(const nlohmann::json& request, int timeoutMs) const {
  const std::string reply = testsupport::AskUnixSocket(ControlPath(), request.dump(), timeoutMs);
  if (reply.empty()) return {{"ok", false}, {"error", "no reply"}};
  nlohmann::json parsed = nlohmann::json::parse(reply, nullptr, false);
  if (parsed.is_discarded()) return {{"ok", false}, {"error", "the reply is no JSON"}};
  return parsed;
}

bool BackendStandin::Stop() {
  // Nothing to do once stopped, so the destructor after an explicit Stop() does nothing.
  if (pid_ <= 0) return true;
  int status = 0;
  kill(pid_, SIGTERM);
  bool ended = WaitEnded(pid_, kStopPatienceMs, status);
  if (!ended) {
    kill(pid_, SIGKILL);
    WaitEnded(pid_, kStopPatienceMs, status);
  }
  pid_ = -1;
  // True only for exit status 0 within the first 10 s; a child ended by a signal or by SIGKILL
  // gives false.
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace backend_test
