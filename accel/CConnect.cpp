#include "CConnect.h"

#include <chrono>
#include <thread>

#include <boost/process/args.hpp>
#include <boost/process/child.hpp>
#include <boost/process/exe.hpp>

#include "CDirverController.h"
#include "DriverFile.h"
#include "accel/companion/SdkConfig.h"
#include "app/CApp.h"
#include "app/PortUtils.h"
#include "app/ProcessUtils.h"
#include "app/TextConvert.h"
#include "events/EventGameConnectFinish.h"

namespace {

constexpr const char* kConnected = "链接完成";
constexpr const char* kStartFailed = "中专启动失败";
constexpr std::chrono::milliseconds kWatchdogPoll{1000};
constexpr std::chrono::milliseconds kStopCheck{50};
// How long a companion that runs may take to open its ports before the session goes on anyway.
constexpr std::chrono::seconds kCompanionListenLimit{10};
constexpr std::chrono::milliseconds kListenCheck{10};

}  // namespace

CConnect::CConnect() : m_taskLoop(new SOUI::STaskLoop) {
  m_taskLoop->Release();  // the smart pointer holds the one reference
  RegisterResultEvent<EventGameConnectFinish>();
  m_taskLoop->start("connect", SOUI::ITaskLoop::Low);
}

CConnect::~CConnect() {
  m_silentStop = true;
  m_stopFlag = true;
  m_taskLoop->stop();
  m_taskLoop = nullptr;
  m_sdkProcess.reset();
  m_controller.reset();
}

void CConnect::RequestConnect() {
  CApp* app = CApp::GetInstance();
  m_serverText = app ? app->GetServerAddress() : std::string();
  if (m_serverText.empty()) {
    FireEventGameConnectFinish(kSessionFailed, "启动中专失败,没有对应服务器");
    return;
  }
  m_serverText += ":" + app->GetServerPort();
  SOUI::SFunctor0<CConnect> task(this, &CConnect::EnsureDriverAndStart);
  m_taskLoop->postTask(&task);
}

std::string CConnect::ApplicationFolder() {
  WCHAR path[MAX_PATH * 4] = {};
  std::u16string full(path, GetModuleFileNameW(nullptr, path, MAX_PATH * 4));
  return WideToAnsi(full.substr(0, full.find_last_of(u"/\\")));
}

void CConnect::Report(int code, const char* message) {
  if (!m_silentStop) FireEventGameConnectFinish(code, message);
}

void CConnect::EnsureDriverAndStart() {
  if (!m_controller) m_controller = std::make_unique<CDirverController>();
  if (!PlaceDriverFile(ApplicationFolder())) {
    Report(kSessionFailed, "拷贝失败");
    return;
  }
  RunSession();
}

bool CConnect::PickPorts() {
  // Each skips the other's port, so that they never come out equal.
  if (IsPortBusy(static_cast<std::uint16_t>(m_socksPort)))
    m_socksPort = PickFreePort(static_cast<std::uint16_t>(m_socksPort), {static_cast<std::uint16_t>(m_httpPort)});
  if (IsPortBusy(static_cast<std::uint16_t>(m_httpPort)) || m_httpPort == m_socksPort)
    m_httpPort = PickFreePort(static_cast<std::uint16_t>(m_httpPort), {static_cast<std::uint16_t>(m_socksPort)});
  return m_socksPort != 0 && m_httpPort != 0;
}

void CConnect::RunSession() {
  EndCompanionsByName();  // leftovers of an earlier session or run
  if (!PickPorts()) {
    Report(kSessionFailed, kStartFailed);
    return;
  }
  const std::string socksAddress = "127.0.0.1:" + std::to_string(m_socksPort);
  m_httpAddress = "127.0.0.1:" + std::to_string(m_httpPort);

  CApp* app = CApp::GetInstance();
  std::string encryptedServer;
  if (!app || !EncryptServerAddress(m_serverText, encryptedServer) ||
      !app->WriteSdkConfig(encryptedServer, socksAddress, m_httpAddress)) {
    Report(kSessionFailed, kStartFailed);
    return;
  }
  const std::string path = ApplicationFolder() + "/vozoviri.exe";
  const std::vector<std::string> arguments = {"-c", app->GetSdkConfigPath()};
  if (!StartSdkProcess(path, arguments)) {
    EndCompanion();
    Report(kSessionFailed, kStartFailed);
    return;
  }
  AwaitCompanionPorts();
  // A failed start has already stopped what it started; the companion goes too.
  if (!m_controller->StartRedirect(socksAddress, app->GetCurrentGame().processNames)) {
    EndCompanion();
    Report(kSessionFailed, kStartFailed);
    return;
  }
  app->SetAccelerating(false);
  Report(kSessionConnected, kConnected);

  const bool driverLost = !Watchdog(path, arguments);

  EndCompanion();
  m_controller->Shutdown();
  // Without its driver the game's connections would go straight under an accelerated item:
  // the session ends as a failed step ends it.
  if (driverLost)
    Report(kSessionFailed, kStartFailed);
  else
    Report(kSessionDisconnected, "断开完成");
}

bool CConnect::Watchdog(const std::string& path, const std::vector<std::string>& arguments) {
  while (!m_stopFlag) {
    std::error_code error;
    if (!m_sdkProcess || !m_sdkProcess->running(error)) {
      m_sdkProcess.reset();
      StartSdkProcess(path, arguments);  // one that fails is tried again at the next poll
    }
    // The flag and the driver are looked at often, so that neither a stop nor a lost driver
    // waits for the whole poll.
    for (auto slept = std::chrono::milliseconds(0); slept < kWatchdogPoll && !m_stopFlag; slept += kStopCheck) {
      if (m_controller->DriverLost()) return false;
      std::this_thread::sleep_for(kStopCheck);
    }
  }
  return true;
}

void CConnect::AwaitCompanionPorts() {
  const auto deadline = std::chrono::steady_clock::now() + kCompanionListenLimit;
  std::error_code error;
  while (!m_stopFlag && m_sdkProcess->running(error) && std::chrono::steady_clock::now() < deadline &&
         !(IsTcpPortListening(static_cast<std::uint16_t>(m_socksPort)) &&
           IsTcpPortListening(static_cast<std::uint16_t>(m_httpPort))))
    std::this_thread::sleep_for(kListenCheck);
}

bool CConnect::StartSdkProcess(const std::string& path, const std::vector<std::string>& arguments) {
  if (m_sdkProcess) return false;
  std::error_code error;
  auto child = std::make_unique<boost::process::child>(boost::process::exe = path,
                                                       boost::process::args = arguments, error);
  if (error || !child->valid()) return false;
  m_sdkProcess = std::move(child);
  if (m_controller) m_controller->SetCompanionProcessId(static_cast<DWORD>(m_sdkProcess->id()));
  return m_sdkProcess->running(error);
}

void CConnect::EndCompanion() {
  if (!m_sdkProcess) return;
  // Waited for, so that no ended companion lingers as the session's unreaped child.
  std::error_code error;
  if (m_sdkProcess->running(error)) KillProcessById(static_cast<DWORD>(m_sdkProcess->id()));
  m_sdkProcess->wait(error);
  m_sdkProcess.reset();
}
