#include "ProgramRun.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

namespace programtest {
namespace fs = std::filesystem;

// A process still running when its object goes is killed and reaped.
ProgramProcess::~ProgramProcess() { Kill(); }

bool ProgramProcess::Connect() {
  // The callback checks, without waiting, whether the child has already ended.
  return client_.Connect(socketPath_, kPatience, [this] { return Wait(0ms).has_value(); });
}

nlohmann::json ProgramProcess::Request(const nlohmann::json& request) {
  std::string reply;
  // A failed exchange comes back shaped like a refusal, so callers read "ok" the same way in both
  // cases.
  if (!client_.Request(request.dump(), reply, kPatience)) return {{"ok", false}, {"error", "no reply"}};
  // With exceptions off, a reply that is not JSON yields a discarded value instead of throwing.
  return nlohmann::json::parse(reply, nullptr, false);
}

nlohmann::json ProgramProcess::WaitForNewest(const std::function<bool(const nlohmann::json&)>& matches) {
  nlohmann::json found;
  testsupport::WaitUntil(
      [&] {
        nlohmann::json reply = Request({{"cmd", "windows"}});
        if (!reply.value("ok", false)) return true;  // the program has ended
        // The last matching window in the list is kept; if the program has ended, found stays
        // null.
        for (const auto& window : reply["windows"])
          if (matches(window)) found = window;
        return !found.is_null();
      },
      kPatience);
  return found;
}

nlohmann::json ProgramProcess::WaitForWindow(const std::string& layout) {
  return WaitForNewest([&](const nlohmann::json& window) { return window["layout"] == layout; });
}

bool ProgramProcess::WaitForWindowGone(const std::string& layout) {
  return testsupport::WaitUntil(
      [&] {
        nlohmann::json reply = Request({{"cmd", "windows"}});
        if (!reply.value("ok", false)) return true;  // the program has ended
        for (const auto& window : reply["windows"])
          if (window["layout"] == layout) return false;
        return true;
      },
      kPatience);
}

// Matches both the skinned box and the system box, which share the caption field.
nlohmann::json ProgramProcess::WaitForBox(const std::string& caption) {
  return WaitForNewest([&](const nlohmann::json& window) {
    return (window["layout"] == "xml_messagebox" || window["layout"] == "MessageBoxW") &&
           window.value("caption", "") == caption;
  });
}

nlohmann::json ProgramProcess::AnswerBox(const std::string& caption, const std::string& button) {
  nlohmann::json box = WaitForBox(caption);
  // Null when no such box appeared or the answer was refused; otherwise the box as it was before
  // answering.
  if (box.is_null() || !Request({{"cmd", "answer"}, {"result", button}}).value("ok", false)) return nullptr;
  return box;
}

// Start sets the backend's GetData to answer with status 500, so the catalogue fetch fails and a
// box with this caption reports empty data.
bool ProgramProcess::SettleLoadingWindow() {
  nlohmann::json box = WaitForBox("更新提示");
  // Settings without a version of the client (a later run's, an unreadable file) are offered
  // the update: declined, the catalogue is asked for all the same.
  if (box.is_object() && box["buttons"] == nlohmann::json({"IDOK", "IDCANCEL"})) {
    if (!Request({{"cmd", "answer"}, {"result", "IDCANCEL"}}).value("ok", false)) return false;
  }
  box = AnswerBox("更新提示");
  return box.is_object() && box.value("text", "") == "数据为空,检查网络" && WaitForWindow("XML_Loading").is_object();
}

// The child's status is 128 plus the signal number when it was killed, so SIGKILL gives 137.
std::optional<int> ProgramProcess::Wait(std::chrono::milliseconds patience) {
  auto ended = [this] {
    if (status_) return true;
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // A failed waitpid also ends the wait, leaving the status empty.
    return status_.has_value() || done < 0;
  };
  // A zero patience checks once without waiting.
  if (patience.count() == 0)
    ended();
  else
    testsupport::WaitUntil(ended, patience);
  return status_;
}

void ProgramProcess::Signal(int signal) {
  if (!status_) kill(pid_, signal);
}

void ProgramProcess::Kill() {
  if (status_) return;
  kill(pid_, SIGKILL);
  int status = 0;
  if (waitpid(pid_, &status, 0) == pid_) status_ = 128 + SIGKILL;
}

ProgramFolder::ProgramFolder(const std::string& subfolder)
    : program_(base_ / subfolder), root_(base_ / "sysroot") {
  // Only the parent is created here because copying a folder creates just the last one.
  fs::create_directories(fs::path(program_).parent_path());
  fs::copy(PARVO_DIST_DIR, program_, fs::copy_options::recursive);
  // A run of an earlier build leaves its files in the program folder; a copy starts without.
  for (const char* runtime : {"sys.ini", "log", "CrashDumpFile.dmp"}) fs::remove_all(program_ + "/" + runtime);
  fs::create_directories(root_);
}

// Clearing in the body kills the children before any member, such as the backend, is destroyed.
ProgramFolder::~ProgramFolder() { processes_.clear(); }

std::string ProgramFolder::MakeFolder(const std::string& name) const {
  std::string path = base_ / name;
  fs::create_directories(path);
  return path;
}

std::string ProgramFolder::Log() const { return testsupport::ReadFile(program_ + "/log/parvo.log"); }

std::string ProgramFolder::Errors() const { return testsupport::ReadFile(base_ / "stderr.txt"); }

ProgramProcess& ProgramFolder::Start(const Options& options) {
  std::string socketFolder = options.socketFolder.empty() ? base_.Path() : options.socketFolder;
  // Each automated start gets its own socket, numbered from one: the first is ui1.sock.
  std::string socketPath = options.automation ? socketFolder + "/ui" + std::to_string(++started_) + ".sock" : "";
  auto given = [&options](const char* prefix) {
    return std::any_of(options.environment.begin(), options.environment.end(),
                       [prefix](const std::string& extra) { return extra.rfind(prefix, 0) == 0; });
  };
  // The test's own entries stand in place of inherited ones of the same name.
  std::vector<std::string> dropped = {"PARVO_", "DISPLAY=", "TMPDIR="};
  // "NAME=value" yields the prefix "NAME=", so an inherited entry of that name is dropped.
  for (const std::string& extra : options.environment) dropped.push_back(extra.substr(0, extra.find('=') + 1));
  std::vector<std::string> environment = testsupport::Environment(dropped);
  if (!given("PARVO_API_BASE_URL=")) {
    // One backend serves every start of this folder; it is made on first need.
    if (!backend_) {
      backend_ = std::make_unique<backend_test::BackendStandin>();
      backend_->Control({{"cmd", "fault"}, {"service", "Jorvick.GetData"}, {"kind", "status"}, {"status", 500}});
    }
    environment.push_back("PARVO_API_BASE_URL=" + backend_->BaseUrl());
    environment.push_back("PARVO_ACC_SOCKET_URL=" + backend_->AccUrl());
  }
  if (!given("PARVO_SYSROOT=")) environment.push_back("PARVO_SYSROOT=" + root_);
  // Runs of parallel tests would otherwise share the user's temporary folder, where the
  // program writes the companion's configuration while another run's companion reads it.
  if (!given("TMPDIR=")) {
    std::filesystem::create_directories(base_ / "temp");
    environment.push_back("TMPDIR=" + base_ / "temp");
  }
  if (options.automation) environment.push_back("PARVO_UI_AUTOMATION=" + socketPath);
  // The test's own entries come last, after the defaults they may replace.
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  std::string folder = options.workingFolder.empty() ? base_.Path() : options.workingFolder;
  pid_t pid = testsupport::Spawn({program_ + "/parvo"}, folder, environment, base_ / "stdout.txt", base_ / "stderr.txt");
  processes_.push_back(std::make_unique<ProgramProcess>(pid, socketPath));
  return *processes_.back();
}

bool ProgramFolder::RepackSkin(const std::vector<std::string>& removed,
                               const std::vector<std::pair<std::string, std::string>>& replaced) {
  std::string sources = base_ / "skin-sources";
  fs::remove_all(sources);
  fs::copy(PARVO_SOURCE_DIR "/skin", sources, fs::copy_options::recursive);
  fs::remove(sources + "/CMakeLists.txt");
  for (const std::string& path : removed) fs::remove(sources + "/" + path);
  for (const auto& [path, content] : replaced) testsupport::WriteFile(sources + "/" + path, content);
  std::string archive = program_ + "/skin.dll";
  // The old archive goes first, since zip would otherwise update it and keep entries of removed
  // files.
  fs::remove(archive);
  // Zipping from inside the sources keeps paths in the archive relative to the skin folder.
  return testsupport::Run({"sh", "-c", "zip -q -r -X '" + archive + "' ."}, sources).exitCode == 0;
}

}  // namespace programtest
