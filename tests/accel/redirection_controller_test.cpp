// The redirection controller against the real filter-driver client and kestrixd, whose control
// socket plays the game's connections and datagrams. The local TCP proxy listens on the fixed
// port 8888, so each test runs in namespaces of its own.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "CDirverController.h"
#include "PortUtils.h"
#include "kestrixd_fixture.h"
#include "socks_peers.h"
#include "test_support.h"

namespace {

using nlohmann::json;
using testsupport::Hex;
using testsupport::ToHex;


// kestrixd names the process by this image path from now on.
void SetImage(const kestrixd_test::Kestrixd& driver, int pid, const std::string& drivePathTail) {
  ASSERT_EQ(driver.Control({{"cmd", "process-path"}, {"pid", pid}, {"path", "\\Device\\HarddiskVolume1" + drivePathTail}})["ok"],
            true);
}

json Connect(const kestrixd_test::Kestrixd& driver, int pid, int localPort, const std::string& remote) {
  return driver.Control({{"cmd", "tcp-connect"}, {"pid", pid}, {"local", "10.0.0.2:" + std::to_string(localPort)},
                         {"remote", remote}});
}

TEST(RedirectionController, TheFourRulesArriveByteExactAndStopFreesTheProxyPort) {
  RUN_IN_OWN_NAMESPACES();
  kestrixd_test::Kestrixd driver;
  ASSERT_TRUE(driver.Running());
  CDirverController controller;
  ASSERT_TRUE(controller.StartRedirect("127.0.0.1:10809", "game.exe"));
  EXPECT_TRUE(IsPortBusy(8888));

  const std::string head = "00000000 00 0000 0000 0200";  // process, direction, ports, family
  const std::string zero16 = "00000000000000000000000000000000";
  json expected = json::array({
      ToHex(Hex("00000000" + head + zero16 + zero16 + "7f000001 000000000000000000000000" +
                "ff000000 000000000000000000000000" + "00000000")),
      ToHex(Hex("01000000 00000000 02 0000 0000 0200" + zero16 + zero16 + zero16 + zero16 + "02000000")),
      ToHex(Hex("11000000 00000000 02 0000 0000 0200" + zero16 + zero16 + zero16 + zero16 + "02000000")),
      ToHex(Hex("06000000 00000000 02 0000 0000 0200" + zero16 + zero16 + zero16 + zero16 + "10000000")),
  });
  json rules = driver.Control({{"cmd", "rules"}});
  EXPECT_EQ(rules["rules"], expected) << rules.dump();

  controller.Shutdown();
  EXPECT_FALSE(IsPortBusy(8888));
  EXPECT_EQ(controller.StopRedirect(), 0);  // again, with nothing running
}

TEST(RedirectionController, ATargetsConnectionGoesToTheProxyAndOthersAsTheyAsked) {
  RUN_IN_OWN_NAMESPACES();
  kestrixd_test::Kestrixd driver;
  ASSERT_TRUE(driver.Running());
  SetImage(driver, 4100, "\\games\\x\\minigame.exe");
  SetImage(driver, 4200, "\\games\\x\\other.exe");
  SetImage(driver, 4300, "\\opt\\parvo\\vozoviri.exe");
  SetImage(driver, 4400, "\\opt\\parvo\\companion");

  CDirverController controller;
  ASSERT_TRUE(controller.StartRedirect("127.0.0.1:10809", "launcher.exe, game.exe"));
  json target = Connect(driver, 4100, 50000, "198.18.0.1:80");
  ASSERT_EQ(target["ok"], true) << target.dump();
  EXPECT_EQ(target["remote"], "127.0.0.1:8888");
  EXPECT_EQ(target["pid"], static_cast<int>(getpid()));
  json other = Connect(driver, 4200, 50001, "198.18.0.1:80");
  EXPECT_EQ(other["remote"], "198.18.0.1:80");
  EXPECT_EQ(other["pid"], 4200);
  controller.Shutdown();

  // With no target list every process is redirected, except the companion, by its name or as
  // the process the session started.
  driver.Control({{"cmd", "records"}, {"clear", true}});
  ASSERT_TRUE(controller.StartRedirect("127.0.0.1:10809", ""));
  controller.SetCompanionProcessId(4400);
  EXPECT_EQ(Connect(driver, 4200, 50002, "198.18.0.1:80")["remote"], "127.0.0.1:8888");
  EXPECT_EQ(Connect(driver, 4300, 50003, "198.18.0.1:80")["remote"], "198.18.0.1:80");
  EXPECT_EQ(Connect(driver, 4400, 50004, "198.18.0.1:80")["remote"], "198.18.0.1:80");
  controller.Shutdown();
}

// The process-path questions (I/O control 0x220198) kestrixd was asked since the last look.
int ProcessPathQuestions(const kestrixd_test::Kestrixd& driver) {
  int count = 0;
  const json reply = driver.Control({{"cmd", "ioctls"}, {"clear", true}});
  for (const json& control : reply["ioctls"])
    count += control["code"] == 0x220198;
  return count;
}

// Each question is a round trip to the driver under the client's global lock: a connection's
// redirection asks for its process's image path once, whether or not there is a target list.
TEST(RedirectionController, AConnectionAsksForItsProcesssImagePathOnce) {
  RUN_IN_OWN_NAMESPACES();
  kestrixd_test::Kestrixd driver;
  ASSERT_TRUE(driver.Running());
  SetImage(driver, 4100, "\\games\\x\\game.exe");
  for (const char* targets : {"game.exe", ""}) {
    CDirverController controller;
    ASSERT_TRUE(controller.StartRedirect("127.0.0.1:10809", targets));
    ProcessPathQuestions(driver);
    EXPECT_EQ(Connect(driver, 4100, 50000, "198.18.0.1:80")["remote"], "127.0.0.1:8888") << targets;
    EXPECT_EQ(ProcessPathQuestions(driver), 1) << "targets \"" << targets << "\"";
    controller.Shutdown();
  }
}

// A process the driver cannot name is no target: its connection goes straight, and the trace
// says which process it was and why.
TEST(RedirectionController, AFailedProcessPathQueryGoesStraightAndIsTraced) {
  RUN_IN_OWN_NAMESPACES();
  kestrixd_test::Kestrixd driver;
  ASSERT_TRUE(driver.Running());
  ASSERT_EQ(driver.Control({{"cmd", "process-path"}, {"pid", 4500}, {"path", ""}})["ok"], true);
  testsupport::CapturedStderr trace;
  CDirverController controller;
  ASSERT_TRUE(controller.StartRedirect("127.0.0.1:10809", "game.exe"));
  EXPECT_EQ(Connect(driver, 4500, 50000, "198.18.0.1:80")["remote"], "198.18.0.1:80");
  controller.Shutdown();
  const std::string text = trace.Text();
  const std::string line = "[WARNING] 进程4500的路径查询失败 错误:";
  std::size_t at = text.find(line);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_NE(text.substr(at + line.size(), 1), "0") << text;  // the reason is a real error code
}

TEST(RedirectionController, ARequestToTheSocksServerItselfIsLeftAsItIs) {
  RUN_IN_OWN_NAMESPACES();
  kestrixd_test::Kestrixd driver;
  ASSERT_TRUE(driver.Running());
  CDirverController controller;
  ASSERT_TRUE(controller.StartRedirect("127.0.0.1:10809", ""));

  // kestrixd's loopback rule keeps such a request from the handler, so it is asked directly.
  nfapi::TcpConnInfo request{};
  request.processId = 4200;
  request.addressFamily = AF_INET;
  const auto socks = Hex("0200 2a39 7f000001 0000000000000000");
  std::memcpy(request.remoteAddress, socks.data(), socks.size());
  nfapi::TcpConnInfo asked = request;
  controller.TcpConnectRequest(1, &asked);
  EXPECT_EQ(ToHex(&asked, sizeof asked), ToHex(&request, sizeof request));

  // The same request to another port of that address is redirected.
  asked.remoteAddress[3] = 0x3a;
  controller.TcpConnectRequest(2, &asked);
  EXPECT_EQ(ToHex(asked.remoteAddress, 16), ToHex(Hex("0200 22b8 7f000001 0000000000000000")));
  EXPECT_EQ(asked.processId, static_cast<DWORD>(getpid()));
  controller.Shutdown();
}

// The 28-byte address field of 198.18.0.1:port, as hex.
std::string DestinationHex(std::uint16_t port) {
  char text[64];
  std::snprintf(text, sizeof text, "0200%04xc6120001", port);
  return text + std::string(40, '0');
}

TEST(RedirectionController, ATargetsDatagramsGoThroughTheRelayAndComeBackToTheGame) {
  RUN_IN_OWN_NAMESPACES();
  // The destination must not be loopback: the controller's first rule passes all of 127/8.
  ASSERT_EQ(testsupport::Run({"ip", "addr", "add", "198.18.0.1/32", "dev", "lo"}, "/").exitCode, 0);
  kestrixd_test::Kestrixd driver;
  ASSERT_TRUE(driver.Running());
  peers::SocksServer dante(peers::SocksServer::Kind::Dante);
  ASSERT_TRUE(dante.Start());
  peers::UdpEcho echo("198.18.0.1");
  ASSERT_TRUE(echo.ok());
  SetImage(driver, 4100, "\\games\\game.exe");
  SetImage(driver, 4200, "\\games\\other.exe");

  CDirverController controller;
  ASSERT_TRUE(controller.StartRedirect("127.0.0.1:" + std::to_string(dante.Port()), "game.exe"));
  const std::string remote = "198.18.0.1:" + std::to_string(echo.Port());
  json sent = driver.Control({{"cmd", "udp-send"}, {"pid", 4100}, {"local", "10.0.0.2:6000"}, {"remote", remote},
                              {"data", "70696e67"}, {"options", "a1a2"}});
  ASSERT_EQ(sent["ok"], true) << sent.dump();
  ULONGLONG id = sent["id"];
  // It comes back as record 10 with the destination as its source and the datagram's options.
  json back = driver.Control({{"cmd", "wait-record"}, {"code", 10}, {"id", id}, {"timeout", 20000}});
  ASSERT_EQ(back["ok"], true) << back.dump() << dante.Log();
  EXPECT_EQ(back["hex"], DestinationHex(echo.Port()) + "00000000" + "02000000" + "a1a2" + "70696e67");
  // The driver takes the next datagram for the game once it says so; a later datagram uses the
  // same association and comes back with the first one's options.
  driver.Control({{"cmd", "udp-can-receive"}, {"id", id}});
  driver.Control({{"cmd", "udp-send"}, {"id", id}, {"remote", remote}, {"data", "706f6e67"}});
  json second = driver.Control(
      {{"cmd", "wait-record"}, {"code", 10}, {"id", id}, {"from", back["index"].get<int>() + 1}, {"timeout", 20000}});
  ASSERT_EQ(second["ok"], true) << second.dump();
  EXPECT_EQ(second["hex"], DestinationHex(echo.Port()) + "00000000" + "02000000" + "a1a2" + "706f6e67");

  // Another process's datagram goes back to the driver unchanged.
  json other = driver.Control({{"cmd", "udp-send"}, {"pid", 4200}, {"local", "10.0.0.2:6001"}, {"remote", remote},
                               {"data", "6f74686572"}});
  json passed = driver.Control({{"cmd", "wait-record"}, {"code", 11}, {"id", other["id"]}, {"timeout", 20000}});
  ASSERT_EQ(passed["ok"], true) << passed.dump();
  EXPECT_EQ(passed["hex"], DestinationHex(echo.Port()) + "00000000" + "00000000" + "6f74686572");
  controller.Shutdown();
}

TEST(RedirectionController, AStartThatCannotReachTheDriverStopsTheProxiesAgain) {
  RUN_IN_OWN_NAMESPACES();
  kestrixd_test::TempSystemRoot root;  // no driver file, no kestrixd: the client cannot start
  CDirverController controller;
  EXPECT_FALSE(controller.StartRedirect("127.0.0.1:10809", ""));
  EXPECT_FALSE(IsPortBusy(8888));
  EXPECT_FALSE(controller.StartRedirect("no address", ""));
  EXPECT_FALSE(controller.StartRedirect("127.0.0.1", ""));  // no port
}

}  // namespace
