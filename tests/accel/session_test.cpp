// The acceleration session end to end: a copy of the program folder (the running test is in it,
// as the program would be), a stand-in system root, the companion and kestrixd for real. Each
// test ends processes by name and uses the fixed ports, so it runs in namespaces of its own.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>
#include <winsock2.h>

#include <chrono>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CApp.h"
#include "CConnect.h"
#include "EventGameConnectFinish.h"
#include "PortUtils.h"
#include "ProcessUtils.h"
#include "session_rig.h"
#include "soui/SMessageLoop.h"
#include "test_support.h"

namespace {

using sessiontest::ProgramFolder;
using sessiontest::SessionRig;
using testsupport::ReadFile;
using testsupport::WaitUntil;
namespace fs = std::filesystem;

using Result = std::pair<int, std::string>;

std::string ExpectedConfig(const std::string& server, int socksPort, int httpPort) {
  return "{\n    \"httpapi\": \"127.0.0.1:" + std::to_string(httpPort) + "\",\n    \"server\": \"" + server +
         "\",\n    \"socksapi\": \"127.0.0.1:" + std::to_string(socksPort) + "\"\n}";
}

// What aes.dll of the program folder makes of the server text. The library keeps its answer in
// thread-local storage; it is asked on a thread of its own, since GCC 12's LeakSanitizer misreads
// a loaded library's thread-local block on a thread still alive at exit and then never exits.
std::string Enciphered(const std::string& text) {
  void* library = dlopen((ProgramFolder() + "/aes.dll").c_str(), RTLD_NOW);
  auto encrypt = library ? reinterpret_cast<int (*)(const char*, int, char**)>(dlsym(library, "RasEncrypt")) : nullptr;
  std::string result;
  std::thread([&] {
    char* out = nullptr;
    if (encrypt) encrypt(text.data(), static_cast<int>(text.size()), &out);
    if (out) result = out;
  }).join();
  return result;
}

// A listener of the layer's on 127.0.0.1, holding the port.
SOCKET HoldPort(USHORT port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = inet_addr("127.0.0.1");
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 1) != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

bool AnyProcessNamed(const char* name) {
  DWORD id = 0;
  return FindProcessByName(id, name);
}

// Moves a file of the program folder out of the way for one case.
class Hidden {
 public:
  explicit Hidden(const std::string& name) : path_(ProgramFolder() + "/" + name) {
    if (fs::exists(path_)) fs::rename(path_, path_ + ".hidden");
  }
  ~Hidden() {
    if (fs::exists(path_ + ".hidden")) fs::rename(path_ + ".hidden", path_);
  }

 private:
  std::string path_;
};

TEST(AccelerationSession, EachFailingStepReportsItsMessage) {
  RUN_IN_OWN_NAMESPACES_IN_COPY_OF(PARVO_DIST_DIR);
  SessionRig rig;
  auto runOnce = [&] {
    rig.results.clear();
    CConnect session;
    session.RequestConnect();
    EXPECT_TRUE(rig.WaitForResults(1));
    return rig.results.empty() ? Result{-99, ""} : rig.results.front();
  };

  rig.app.SetServerAddress("");
  EXPECT_EQ(runOnce(), (Result{1, "启动中专失败,没有对应服务器"}));
  EXPECT_FALSE(fs::exists(rig.ConfigPath()));
  rig.app.SetServerAddress("203.0.113.7");
  {
    Hidden drivers("driver");
    EXPECT_EQ(runOnce(), (Result{1, "拷贝失败"}));
    EXPECT_FALSE(fs::exists(rig.root.Path() + "/system32/drivers/kestrix.sys"));
  }
  {
    Hidden companion("vozoviri.exe");
    EXPECT_EQ(runOnce(), (Result{1, "中专启动失败"}));
    // The driver file is in place and the configuration written by then.
    EXPECT_EQ(ReadFile(rig.root.Path() + "/system32/drivers/kestrix.sys"),
              ReadFile(ProgramFolder() + "/driver/x64/Win-10.sys"));
    EXPECT_EQ(rig.Config(), ExpectedConfig(Enciphered("203.0.113.7:4433"), 10809, 10890));
  }
  {
    fs::remove(rig.ConfigPath());
    fs::create_directories(rig.ConfigPath());  // in the way of the configuration
    EXPECT_EQ(runOnce(), (Result{1, "中专启动失败"}));
    fs::remove_all(rig.ConfigPath());
  }
  {
    // A companion that runs, and a driver that cannot start: the companion goes again.
    Hidden driver("kestrixd");
    unsetenv("PARVO_KESTRIXD");
    EXPECT_EQ(runOnce(), (Result{1, "中专启动失败"}));
    EXPECT_FALSE(AnyProcessNamed("vozoviri.exe"));
  }
}

// The cipher library is looked up once in the life of the process, so this case has one of
// its own.
TEST(AccelerationSession, WithoutTheCipherLibraryTheCompanionIsNotStarted) {
  RUN_IN_OWN_NAMESPACES_IN_COPY_OF(PARVO_DIST_DIR);
  SessionRig rig;
  Hidden library("aes.dll");
  CConnect session;
  session.RequestConnect();
  ASSERT_TRUE(rig.WaitForResults(1));
  EXPECT_EQ(rig.results[0], (Result{1, "中专启动失败"}));
  EXPECT_FALSE(AnyProcessNamed("vozoviri.exe"));
}

TEST(AccelerationSession, ABusyPortMovesAndTheTwoPortsNeverMeet) {
  RUN_IN_OWN_NAMESPACES_IN_COPY_OF(PARVO_DIST_DIR);
  SessionRig rig;
  Hidden companion("vozoviri.exe");  // the ports are picked and written before it would start
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  const std::string server = Enciphered("203.0.113.7:4433");
  auto configAfterOneRun = [&] {
    rig.results.clear();
    CConnect session;
    session.RequestConnect();
    EXPECT_TRUE(rig.WaitForResults(1));
    return rig.Config();
  };

  SOCKET socks = HoldPort(10809);
  ASSERT_NE(socks, INVALID_SOCKET);
  EXPECT_EQ(configAfterOneRun(), ExpectedConfig(server, 49152, 10890));  // only the SOCKS port moves
  SOCKET http = HoldPort(10890);
  ASSERT_NE(http, INVALID_SOCKET);
  EXPECT_EQ(configAfterOneRun(), ExpectedConfig(server, 49152, 49153));
  closesocket(socks);
  ASSERT_TRUE(WaitUntil([] { return !IsPortBusy(10809); }));
  EXPECT_EQ(configAfterOneRun(), ExpectedConfig(server, 10809, 49152));
  closesocket(http);
  WSACleanup();
}

TEST(AccelerationSession, ConnectsKeepsTheCompanionAliveAndStopsCleanly) {
  RUN_IN_OWN_NAMESPACES_IN_COPY_OF(PARVO_DIST_DIR);
  if (!fs::exists(ProgramFolder() + "/vozoviri.exe")) GTEST_SKIP() << "the program folder has no vozoviri.exe";
  SessionRig rig;
  // A companion left from an earlier run is ended first.
  testsupport::CopyExecutable("/bin/sleep", rig.temp / "vozoviri.exe");
  pid_t leftover = fork();
  if (leftover == 0) {
    execl((rig.temp / "vozoviri.exe").c_str(), "vozoviri.exe", "60", nullptr);
    _exit(127);
  }
  ASSERT_TRUE(WaitUntil([] { return AnyProcessNamed("vozoviri.exe"); }));

  // A companion that takes a while to open its ports, as a loaded machine makes it.
  setenv("VOZOVIRI_LISTEN_AFTER_MS", "500", 1);
  auto session = std::make_unique<CConnect>();
  session->RequestConnect();
  ASSERT_TRUE(rig.WaitForResults(1));
  ASSERT_EQ(rig.results[0], (Result{0, "链接完成"}));
  EXPECT_EQ(session->HttpAddress(), "127.0.0.1:10890");
  EXPECT_NE(testsupport::ReapChild(leftover, "the left-over vozoviri.exe"), -1);
  EXPECT_EQ(ReadFile(rig.root.Path() + "/system32/drivers/kestrix.sys"),
            ReadFile(ProgramFolder() + "/driver/x64/Win-10.sys"));
  EXPECT_EQ(rig.Config(), ExpectedConfig(Enciphered("203.0.113.7:4433"), 10809, 10890));

  // Started is said once the companion listens on both ports.
  EXPECT_TRUE(IsTcpPortListening(10809));
  EXPECT_TRUE(IsTcpPortListening(10890));
  DWORD companion = 0;
  ASSERT_TRUE(FindProcessByName(companion, "vozoviri.exe"));
  auto curl = testsupport::Run({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "30", "--socks5",
                                "127.0.0.1:10809", "http://127.0.0.1:10890/"},
                               rig.temp.Path());
  EXPECT_EQ(curl.exitCode, 0) << curl.errors;
  EXPECT_NE(curl.output, "000");  // an HTTP answer came back through the companion

  // A companion that dies is started again.
  kill(static_cast<pid_t>(companion), SIGKILL);
  DWORD restarted = 0;
  EXPECT_TRUE(WaitUntil([&] { return FindProcessByName(restarted, "vozoviri.exe") && restarted != companion; }));

  session->RequestStop();
  ASSERT_TRUE(rig.WaitForResults(2));
  EXPECT_EQ(rig.results[1], (Result{3, "断开完成"}));
  EXPECT_FALSE(AnyProcessNamed("vozoviri.exe"));
  EXPECT_FALSE(IsPortBusy(8888));
  session.reset();
}

TEST(AccelerationSession, DestroyedWhileConnectedItStopsWithoutALastEvent) {
  RUN_IN_OWN_NAMESPACES_IN_COPY_OF(PARVO_DIST_DIR);
  if (!fs::exists(ProgramFolder() + "/vozoviri.exe")) GTEST_SKIP() << "the program folder has no vozoviri.exe";
  SessionRig rig;
  auto session = std::make_unique<CConnect>();
  session->RequestConnect();
  ASSERT_TRUE(rig.WaitForResults(1));
  ASSERT_EQ(rig.results[0].first, 0);
  session.reset();  // returns within a poll, companion and proxies gone
  EXPECT_FALSE(AnyProcessNamed("vozoviri.exe"));
  EXPECT_FALSE(IsPortBusy(8888));
  EXPECT_FALSE(rig.WaitForResults(2, std::chrono::seconds(1)));
}

}  // namespace
