// The real program in a program folder of its own: a copy of build/dist (a copy, since
// /proc/self/exe resolves links) with its own stand-in system root, started as a child of the
// test, driven through its automation socket, and ended by the test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend_fixture.h"
#include "test_support.h"

namespace programtest {

using namespace std::chrono_literals;
// Generous, for loaded machines and sanitizers; nothing waits this long when things work.
constexpr std::chrono::milliseconds kPatience = 60s;

class ProgramProcess {
 public:
  // A program that could not be started has ended with 127, as a shell says.
  ProgramProcess(pid_t pid, std::string socketPath) : pid_(pid), socketPath_(std::move(socketPath)) {
    if (pid_ <= 0) status_ = 127;
  }
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;
  ~ProgramProcess();

  pid_t Pid() const { return pid_; }
  const std::string& SocketPath() const { return socketPath_; }
  // Connects to the automation socket once the program serves it.
  bool Connect();
  // One request and its reply; {"ok":false,"error":"no reply"} when the program does not answer.
  nlohmann::json Request(const nlohmann::json& request);
  // Polls {"cmd":"windows"} until a window of the layout is open; its entry, or null.
  nlohmann::json WaitForWindow(const std::string& layout);
  // Polls until no window of the layout is open; false when one still is.
  bool WaitForWindowGone(const std::string& layout);
  // Waits for a message box (the template's or the system's) with the caption; its entry, or
  // null when none came.
  nlohmann::json WaitForBox(const std::string& caption);
  // Waits for a message box (the template's or the system's) with the caption, and answers it
  // with the button; the box's entry ("text", "buttons"), or null when none came or the answer
  // was refused.
  nlohmann::json AnswerBox(const std::string& caption, const std::string& button = "IDOK");
  // Against the folder's own backend (see ProgramFolder::Start): waits for the loading window
  // and the box of its failed catalogue, and answers it (declining an update offered first).
  // The loading window then waits to be closed with no request under way. False when that did
  // not happen.
  bool SettleLoadingWindow();
  // The exit status (0-255) or 128 + the signal, once the program has ended; none on timeout.
  std::optional<int> Wait(std::chrono::milliseconds patience = kPatience);
  // Sends the signal to the program; Wait tells how it ended.
  void Signal(int signal);
  void Kill();

 private:
  // Polls {"cmd":"windows"} until an open window matches; the newest that does, or null.
  nlohmann::json WaitForNewest(const std::function<bool(const nlohmann::json&)>& matches);

  pid_t pid_;
  std::string socketPath_;
  testsupport::LineClient client_;
  std::optional<int> status_;
};

class ProgramFolder {
 public:
  // The program folder is `subfolder` (a relative path, made as needed) inside the test's own
  // folder; "program" unless a test needs a path of its own.
  explicit ProgramFolder(const std::string& subfolder = "program");
  ~ProgramFolder();
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  // The test's own folder, which holds the program folder, the system root and the sockets.
  const std::string& Base() const { return base_.Path(); }
  const std::string& Path() const { return program_; }
  const std::string& Root() const { return root_; }
  // A fresh folder inside the test's, for a working folder or an edited skin.
  std::string MakeFolder(const std::string& name) const;
  // The trace log's text so far.
  std::string Log() const;
  // What the program runs wrote to standard error so far.
  std::string Errors() const;

  struct Options {
    bool automation = true;
    std::string workingFolder;          // empty: the test's own folder
    std::vector<std::string> environment;  // extra "NAME=value" entries, in place of any of that name
    std::string socketFolder;           // of the automation socket; empty: the test's own folder
  };
  // Starts the program; the process is ended with the folder at the latest. Unless the
  // environment names PARVO_API_BASE_URL, the program talks to a backend stand-in of the
  // folder's own (started with the first program), which answers the update check with no
  // newer version and the catalogue with HTTP 500: the loading window reports the failed
  // catalogue and then waits to be closed. No run reaches a service on the machine's default port.
  ProgramProcess& Start(const Options& options);
  ProgramProcess& Start() { return Start(Options()); }

  // Packs skin.dll afresh from a copy of the skin sources without the `removed` files and with
  // the `replaced` ones (path, content) written over.
  bool RepackSkin(const std::vector<std::string>& removed, const std::vector<std::pair<std::string, std::string>>& replaced);

 private:
  testsupport::TempFolder base_{"parvo-run"};
  std::string program_;
  std::string root_;
  int started_ = 0;
  std::unique_ptr<backend_test::BackendStandin> backend_;
  std::vector<std::unique_ptr<ProgramProcess>> processes_;
};

}  // namespace programtest
