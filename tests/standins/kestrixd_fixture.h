// Test fixture for everything that talks to the driver stand-in.
//
//   kestrixd_test::Kestrixd driver;              // fresh system root, kestrixd running in it
//   ASSERT_TRUE(driver.Running());
//   HANDLE device = CreateFileA(driver.DevicePath().c_str(), ...);   // "\\.\CtrlSMkestrix"
//   auto reply = driver.Control({{"cmd", "status"}});                // one request, one reply
//
// Each fixture makes its own stand-in system root under the temporary folder and points
// PARVO_SYSROOT at it for the whole test process (so the Win32 layer's device open, registry
// and service manager use it), starts kestrixd in the foreground and ends it, and every other
// kestrixd serving that root (one the service manager started, say), when it goes. Construct it
// before the test starts threads: it sets an environment variable.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support.h"

namespace kestrixd_test {

// A fresh stand-in system root, PARVO_SYSROOT set to it, and PARVO_KESTRIXD set to the built
// kestrixd (the service manager's fallback, as tests run outside the program folder). Removed
// with every kestrixd serving it.
class TempSystemRoot {
 public:
  // minimumLength: a root path at least that long, for paths no socket address holds.
  explicit TempSystemRoot(std::size_t minimumLength = 0);
  ~TempSystemRoot();
  TempSystemRoot(const TempSystemRoot&) = delete;
  TempSystemRoot& operator=(const TempSystemRoot&) = delete;

  const std::string& Path() const { return path_; }
  // Creates system32/drivers/<name>.sys, the file the driver service's image path names.
  bool PlaceDriverFile(const std::string& name = "kestrix") const;
  // The kestrixd processes serving this root, whoever started them.
  std::vector<pid_t> DriverProcesses() const;
  // Ends every kestrixd serving this root; true when none is left.
  bool EndDrivers() const;

 private:
  testsupport::TempFolder folder_{"parvo-sysroot"};
  std::string path_;  // the folder itself, or a long path inside it
};

class Kestrixd {
 public:
  // options: kestrixd's own, such as {"--driver-type", "0"} or {"--inbound-size", "4096"}.
  explicit Kestrixd(std::vector<std::string> options = {}, std::string name = "kestrix",
                    std::size_t rootLength = 0);
  ~Kestrixd();
  Kestrixd(const Kestrixd&) = delete;
  Kestrixd& operator=(const Kestrixd&) = delete;

  // Started and listening on both sockets.
  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  const std::string& SystemRoot() const { return root_.Path(); }
  const std::string& Name() const { return name_; }
  // The path to open with CreateFileA: "\\.\CtrlSM" + name.
  std::string DevicePath() const { return "\\\\.\\CtrlSM" + name_; }
  // Sends one request line, returns the reply line parsed; {"ok":false,"error":...} when
  // there is none within timeoutMs.
  nlohmann::json Control(const nlohmann::json& request, int timeoutMs = 30000) const;
  // Ends the process (SIGTERM, then SIGKILL) and waits for it; true when it ended by itself.
  bool Stop();

 private:
  TempSystemRoot root_;
  std::string name_;
  pid_t pid_ = -1;
};

// kestrixd as built beside the program.
std::string KestrixdPath();

}  // namespace kestrixd_test
