// One acceleration session, on its own task loop "connect": the driver file, the companion's
// ports and configuration, the companion vozoviri.exe, the redirection; then it keeps the
// companion alive until a stop is asked for, and stops everything. Every result reaches the
// windows as EventGameConnectFinish: kSessionConnected "链接完成", kSessionFailed, or
// kSessionDisconnected "断开完成". A session whose filter driver goes away after
// kSessionConnected stops everything too and reports kSessionFailed "中专启动失败".
//
// The owner (the main window, on the UI thread) creates one session per acceleration, calls
// RequestConnect, later RequestStop, and destroys the session after kSessionFailed or
// kSessionDisconnected; the task touches nothing of the session after its last event.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "soui/CAutoRefPtr.h"
#include "soui/STaskLoop.h"

// Kept out of this header, so that the windows can hold a session beside the websocket clients
// (whose socket headers do not mix with the socket layer's).
class CDirverController;
namespace boost {
namespace process {
class child;
}
}  // namespace boost

class CConnect {
 public:
  CConnect();
  // Stops the session's task and waits for it. Nothing more is reported from then on: the
  // owner that destroys the session would take a late result for a newer one.
  ~CConnect();
  CConnect(const CConnect&) = delete;
  CConnect& operator=(const CConnect&) = delete;

  // Takes the server from the application state and posts the session task; kSessionFailed at once
  // when there is no server.
  void RequestConnect();
  void RequestStop() { m_stopFlag = true; }
  // "127.0.0.1:<HTTP port>", the companion's traffic endpoint; set before kSessionConnected is fired.
  const std::string& HttpAddress() const { return m_httpAddress; }

 private:
  // Fires the result, unless the session is being destroyed.
  void Report(int code, const char* message);
  void EnsureDriverAndStart();
  void RunSession();
  // Starts the companion when the session holds none; whether the child runs.
  bool StartSdkProcess(const std::string& path, const std::vector<std::string>& arguments);
  // Picks the two ports (never equal); false when one could not be had.
  bool PickPorts();
  // Returns once the companion listens on both its ports: a game connection redirected before
  // that would be refused, and the traffic client's first connect would fail. Also returns when
  // the companion has ended, a stop is asked for, or a bounded while has passed; what follows
  // is the same in every case.
  void AwaitCompanionPorts();
  void EndCompanion();
  // Keeps the companion running until a stop is asked for (true) or the filter driver is lost
  // (false).
  bool Watchdog(const std::string& path, const std::vector<std::string>& arguments);
  // The folder of the executable, where the companion and the driver files lie.
  static std::string ApplicationFolder();

  SOUI::CAutoRefPtr<SOUI::ITaskLoop> m_taskLoop;
  std::unique_ptr<boost::process::child> m_sdkProcess;
  std::atomic<bool> m_stopFlag{false};
  std::atomic<bool> m_silentStop{false};
  int m_socksPort = 10809;
  int m_httpPort = 10890;
  std::string m_serverText;
  std::string m_httpAddress;
  std::unique_ptr<CDirverController> m_controller;
};
