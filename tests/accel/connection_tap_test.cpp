// Real programs under the connection tap (kestrix-run) while an acceleration session runs against
// the stand-ins: curl, python3 and socat reach 198.18.0.1 on the namespace's loopback, the game's
// traffic through the local proxies and the companion, everything else as without the tap. Each
// test ends processes by name and uses the fixed ports, so it runs in namespaces of its own.
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <windows.h>

#include "CConnect.h"
#include "ProcessUtils.h"
#include "session_rig.h"
#include "socks_peers.h"
#include "test_support.h"
#include "win32/system_root.h"

namespace {

using sessiontest::ProgramFolder;
using sessiontest::SessionRig;
using testsupport::ReadFile;
using testsupport::WaitUntil;
namespace fs = std::filesystem;
using Result = std::pair<int, std::string>;

constexpr const char* kDestination = "198.18.0.1";

// A body of a few MiB that no slip of a byte leaves the same.
std::string Body(std::size_t size) {
  std::string body(size, '\0');
  std::uint32_t state = 2463534242u;
  for (auto& c : body) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    c = static_cast<char>(state);
  }
  return body;
}

std::vector<std::string> Tapped(std::vector<std::string> argv) {
  argv.insert(argv.begin(), ProgramFolder() + "/kestrix-run");
  return argv;
}

// The companion's request log, one JSON object a line.
class RequestLog {
 public:
  explicit RequestLog(const std::string& path) : path_(path) { setenv("VOZOVIRI_REQUEST_LOG", path.c_str(), 1); }
  ~RequestLog() { unsetenv("VOZOVIRI_REQUEST_LOG"); }
  int Count(const std::string& kind, const std::string& destination) const {
    int count = 0;
    std::string text = ReadFile(path_);
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
      end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      auto line = nlohmann::json::parse(text.substr(at, end - at), nullptr, false);
      if (line.is_object() && line.value("kind", "") == kind && line.value("dst", "") == destination) ++count;
    }
    return count;
  }

 private:
  std::string path_;
};

// The test's destination host: 198.18.0.1 on the namespace's loopback, and a session rig whose
// game is the named programs.
class TapScene {
 public:
  explicit TapScene(const std::string& targets) : rig(targets), requests(rig.temp / "requests.log") {
    addressed = testsupport::Run({"ip", "addr", "add", std::string(kDestination) + "/32", "dev", "lo"}, rig.temp.Path())
                    .exitCode == 0;
  }
  ~TapScene() {
    if (session) {
      session->RequestStop();
      rig.WaitForResults(rig.results.size() + 1);
    }
  }
  // The session reports its start once the companion runs; the game's first connection needs
  // it listening.
  bool StartSession() {
    session = std::make_unique<CConnect>();
    session->RequestConnect();
    return rig.WaitForResults(1) && rig.results[0] == Result{0, "链接完成"} && peers::WaitForListener(10809);
  }
  bool StopSession() {
    session->RequestStop();
    bool stopped = rig.WaitForResults(2) && rig.results[1] == Result{3, "断开完成"};
    session.reset();
    return stopped;
  }
  testsupport::RunResult Run(const std::vector<std::string>& argv) { return testsupport::Run(argv, rig.temp.Path()); }
  // Downloads the URL with curl (or the named copy of it) under the tap; the file's content.
  std::string Download(const std::string& url, const std::string& curl = "curl") {
    std::string out = rig.temp / "download";
    fs::remove(out);
    auto result = Run(Tapped({curl, "-sS", "--max-time", "30", "-o", out, url}));
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    return ReadFile(out);
  }
  nlohmann::json DriverRecords() const {
    std::string reply = testsupport::AskUnixSocket(win32::DeviceControlPath(rig.root.Path(), "kestrix"),
                                                   R"({"cmd":"records"})", 20000);
    return nlohmann::json::parse(reply, nullptr, false);
  }

  SessionRig rig;
  RequestLog requests;
  bool addressed = false;
  std::unique_ptr<CConnect> session;
};

std::string Url(const peers::HttpFileServer& server) {
  return "http://" + std::string(kDestination) + ":" + std::to_string(server.Port()) + "/big";
}
std::string Destination(std::uint16_t port) { return std::string(kDestination) + ":" + std::to_string(port); }

TEST(ConnectionTap, AGamesTcpGoesThroughTheCompanionAndOtherProgramsGoDirect) {
  RUN_IN_OWN_NAMESPACES_IN_COPY_OF(PARVO_DIST_DIR);
  TapScene scene("curl");
  ASSERT_TRUE(scene.addressed);
  const std::string body = Body(4 << 20);
  peers::HttpFileServer server(body, kDestination);
  ASSERT_TRUE(server.ok());
  const std::string destination = Destination(server.Port());

  // No driver stand-in runs yet: the tap lets everything through.
  EXPECT_TRUE(scene.Download(Url(server)) == body);
  ASSERT_TRUE(scene.StartSession());

  EXPECT_TRUE(scene.Download(Url(server)) == body);
  EXPECT_EQ(scene.requests.Count("connect", destination), 1);
  // The client answered the connect request, and every record it wrote passed the driver's check.
  int answers = 0;
  auto records = scene.DriverRecords();
  ASSERT_TRUE(records.value("ok", false)) << records.dump();
  for (auto& record : records["records"]) {
    answers += record["code"] == 19;
    EXPECT_TRUE(record["valid"].get<bool>()) << record.dump();
  }
  EXPECT_EQ(answers, 1);

  // A program whose name is no target connects directly.
  testsupport::CopyExecutable("/usr/bin/curl", scene.rig.temp / "fetch");
  EXPECT_TRUE(scene.Download(Url(server), scene.rig.temp / "fetch") == body);
  EXPECT_EQ(scene.requests.Count("connect", destination), 1);

  // After the session the driver stand-in still runs, with no client: untouched again.
  ASSERT_TRUE(scene.StopSession());
  EXPECT_TRUE(scene.Download(Url(server)) == body);
  EXPECT_EQ(scene.requests.Count("connect", destination), 1);
}

// A game started as the program's own game start does it, through CreateProcessW.
long StartAndWait(const std::string& commandLine) {
  std::u16string line(commandLine.begin(), commandLine.end());
  PROCESS_INFORMATION information{};
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &information))
    return -1;
  DWORD code = 0;
  if (WaitForSingleObject(information.hProcess, 60000) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(information.hProcess, &code))
    code = static_cast<DWORD>(-1);
  CloseHandle(information.hThread);
  CloseHandle(information.hProcess);
  return static_cast<long>(code);
}

TEST(ConnectionTap, AGameStartedThroughCreateProcessIsTappedWhileTheDriverRuns) {
  RUN_IN_OWN_NAMESPACES_IN_COPY_OF(PARVO_DIST_DIR);
  TapScene scene("curl");
  ASSERT_TRUE(scene.addressed);
  const std::string body = Body(1 << 20);
  peers::HttpFileServer server(body, kDestination);
  ASSERT_TRUE(server.ok());
  const std::string out = scene.rig.temp / "download", destination = Destination(server.Port());
  const std::string command = "/usr/bin/curl -sS --max-time 30 -o " + out + " " + Url(server);

  EXPECT_EQ(StartAndWait(command), 0);  // the driver service does not run yet
  EXPECT_TRUE(ReadFile(out) == body);
  EXPECT_EQ(scene.requests.Count("connect", destination), 0);
  ASSERT_TRUE(scene.StartSession());
  EXPECT_EQ(StartAndWait(command), 0);
  EXPECT_TRUE(ReadFile(out) == body);
  EXPECT_EQ(scene.requests.Count("connect", destination), 1);
}

// Datagrams to the echo come back with the echo's address as their source, through the UDP proxy
// and the companion's relay; a connected socket works the same, readiness included.
constexpr const char* kUdpClient = R"(
import select, socket, sys
port = int(sys.argv[1])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(10)
for i in range(3):
    s.sendto(b'ping%d' % i, ('198.18.0.1', port))
    data, source = s.recvfrom(2048)
    print(data.decode(), source[0], source[1])
c = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
c.connect(('198.18.0.1', port))
c.send(b'connected')
readable, _, _ = select.select([c], [], [], 10)
print(c.recv(2048).decode() if readable else 'nothing', c.getpeername()[0], c.getpeername()[1])
)";

TEST(ConnectionTap, AGamesDatagramsGoThroughTheRelayAndComeBackFromTheirServer) {
  RUN_IN_OWN_NAMESPACES_IN_COPY_OF(PARVO_DIST_DIR);
  std::string python = fs::canonical("/usr/bin/python3").filename().string();
  TapScene scene(python + ",socat");
  ASSERT_TRUE(scene.addressed);
  peers::UdpEcho echo(kDestination);
  ASSERT_TRUE(echo.ok());
  const std::string port = std::to_string(echo.Port()), destination = Destination(echo.Port());
  ASSERT_TRUE(scene.StartSession());

  auto client = scene.Run(Tapped({"python3", "-c", kUdpClient, port}));
  EXPECT_EQ(client.exitCode, 0) << client.errors;
  EXPECT_EQ(client.output, "ping0 198.18.0.1 " + port + "\nping1 198.18.0.1 " + port + "\nping2 198.18.0.1 " + port +
                               "\nconnected 198.18.0.1 " + port + "\n");
  EXPECT_EQ(scene.requests.Count("udp", destination), 4);

  // socat connects its socket and then only writes and reads.
  std::string input = scene.rig.temp / "input";
  testsupport::WriteFile(input, "through socat\n");
  auto socat = scene.Run(Tapped({"socat", "-t", "2", "OPEN:" + input + ",rdonly!!STDOUT", "UDP:" + destination}));
  EXPECT_EQ(socat.exitCode, 0) << socat.errors;
  EXPECT_EQ(socat.output, "through socat\n") << socat.errors;
  EXPECT_EQ(scene.requests.Count("udp", destination), 5);
}

// Eight threads fetching at once, four times each; prints how many bodies came whole.
constexpr const char* kThreadedClient = R"(
import sys, threading, urllib.request
url, size, whole = sys.argv[1], int(sys.argv[2]), []
def fetch():
    for _ in range(4):
        whole.append(len(urllib.request.urlopen(url, timeout=20).read()) == size)
threads = [threading.Thread(target=fetch) for _ in range(8)]
for thread in threads: thread.start()
for thread in threads: thread.join()
print(sum(whole))
)";

TEST(ConnectionTap, ThreadsOfOneGameConnectAtOnce) {
  RUN_IN_OWN_NAMESPACES_IN_COPY_OF(PARVO_DIST_DIR);
  TapScene scene(fs::canonical("/usr/bin/python3").filename().string());
  ASSERT_TRUE(scene.addressed);
  const std::string body = Body(64 << 10);
  peers::HttpFileServer server(body, kDestination);
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(scene.StartSession());
  auto client = scene.Run(Tapped({"python3", "-c", kThreadedClient, Url(server), std::to_string(body.size())}));
  EXPECT_EQ(client.output, "32\n") << client.errors;
  EXPECT_EQ(scene.requests.Count("connect", Destination(server.Port())), 32);
}

// Where a connection says it goes, and from where, once it is connected.
constexpr const char* kNamingClient = R"(
import socket, sys
s = socket.create_connection(('198.18.0.1', int(sys.argv[1])))
s.sendall(b'GET /big HTTP/1.0\r\n\r\n')
s.recv(1)
print(s.getpeername(), s.getsockname()[0])
)";

TEST(ConnectionTap, AGamesConnectionThroughTheProxyLooksAsIfItWentWhereItAsked) {
  RUN_IN_OWN_NAMESPACES_IN_COPY_OF(PARVO_DIST_DIR);
  TapScene scene(fs::canonical("/usr/bin/python3").filename().string());
  ASSERT_TRUE(scene.addressed);
  peers::HttpFileServer server(Body(1024), kDestination);
  ASSERT_TRUE(server.ok());
  auto direct = scene.Run({"python3", "-c", kNamingClient, std::to_string(server.Port())});
  EXPECT_EQ(direct.output, "('198.18.0.1', " + std::to_string(server.Port()) + ") 198.18.0.1\n") << direct.errors;
  ASSERT_TRUE(scene.StartSession());
  auto tapped = scene.Run(Tapped({"python3", "-c", kNamingClient, std::to_string(server.Port())}));
  EXPECT_EQ(tapped.output, direct.output) << tapped.errors;
  EXPECT_EQ(scene.requests.Count("connect", Destination(server.Port())), 1);
}

// What a refused connect looks like to the program, blocking and not.
constexpr const char* kRefusedClient = R"(
import errno, select, socket
s = socket.socket()
try:
    s.connect(('198.18.0.1', 9))
    print('connected')
except ConnectionRefusedError:
    print('refused')
n = socket.socket()
n.setblocking(False)
print(errno.errorcode.get(n.connect_ex(('198.18.0.1', 9))))
select.select([], [n], [], 10)
print(errno.errorcode.get(n.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR)))
)";

TEST(ConnectionTap, ARefusedConnectLooksAsWithoutTheTap) {
  RUN_IN_OWN_NAMESPACES_IN_COPY_OF(PARVO_DIST_DIR);
  TapScene scene("curl");
  ASSERT_TRUE(scene.addressed);
  auto direct = scene.Run({"python3", "-c", kRefusedClient});
  EXPECT_EQ(direct.output, "refused\nEINPROGRESS\nECONNREFUSED\n") << direct.errors;
  ASSERT_TRUE(scene.StartSession());
  // The client is asked about each connect and answers it unchanged.
  auto tapped = scene.Run(Tapped({"python3", "-c", kRefusedClient}));
  EXPECT_EQ(tapped.output, direct.output) << tapped.errors;
  int asked = 0;
  auto records = scene.DriverRecords();
  for (auto& record : records["records"]) asked += record["code"] == 19;
  EXPECT_EQ(asked, 2);
}

TEST(ConnectionTap, ACompanionKilledDuringADownloadIsRestartedAndTheNextDownloadSucceeds) {
  RUN_IN_OWN_NAMESPACES_IN_COPY_OF(PARVO_DIST_DIR);
  TapScene scene("curl");
  ASSERT_TRUE(scene.addressed);
  const std::string body = Body(3 << 20);
  peers::HttpFileServer server(body, kDestination);
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(scene.StartSession());

  testsupport::ChildProcess slow(Tapped({"curl", "-sS", "--limit-rate", "512K", "-o", "/dev/null", Url(server)}),
                                 scene.rig.temp.Path());
  ASSERT_TRUE(WaitUntil([&] { return scene.requests.Count("connect", Destination(server.Port())) == 1; }));
  DWORD companion = 0, restarted = 0;
  ASSERT_TRUE(FindProcessByName(companion, "vozoviri.exe"));
  kill(static_cast<pid_t>(companion), SIGKILL);
  slow.Wait();  // cut off with its companion
  ASSERT_TRUE(WaitUntil([&] { return FindProcessByName(restarted, "vozoviri.exe") && restarted != companion; }));
  ASSERT_TRUE(peers::WaitForListener(10809));

  EXPECT_TRUE(scene.Download(Url(server)) == body);
  EXPECT_EQ(scene.requests.Count("connect", Destination(server.Port())), 2);
}

// The companion's refusals, as a game sees them.
class CompanionRefusal {
 public:
  explicit CompanionRefusal(const char* what) { setenv("VOZOVIRI_REFUSE", what, 1); }
  ~CompanionRefusal() { unsetenv("VOZOVIRI_REFUSE"); }
};

// One request and its answer, as a game asks a server once.
constexpr const char* kOneShotClient = R"(
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(10)
s.sendto(b'once', ('198.18.0.1', int(sys.argv[1])))
try:
    data, source = s.recvfrom(2048)
    print(data.decode(), source[0])
except socket.timeout:
    print('no answer')
)";

// The companion refuses the association the game's first datagram asked for: that datagram,
// queued meanwhile, goes direct as the flow's later ones do, and its answer comes back.
TEST(ConnectionTap, AOneShotDatagramIsAnsweredWhenTheCompanionRefusesItsAssociation) {
  RUN_IN_OWN_NAMESPACES_IN_COPY_OF(PARVO_DIST_DIR);
  CompanionRefusal refusal("associate");
  TapScene scene(fs::canonical("/usr/bin/python3").filename().string());
  ASSERT_TRUE(scene.addressed);
  peers::UdpEcho echo(kDestination);
  ASSERT_TRUE(echo.ok());
  ASSERT_TRUE(scene.StartSession());
  for (int run = 0; run < 2; ++run) {
    auto client = scene.Run(Tapped({"python3", "-c", kOneShotClient, std::to_string(echo.Port())}));
    EXPECT_EQ(client.output, "once 198.18.0.1\n") << client.errors;
  }
  EXPECT_EQ(scene.requests.Count("udp", Destination(echo.Port())), 0);
}

// A refused CONNECT resets the game's connection: a game that only writes learns of it too. On a
// loaded machine the reset can come before the connect has returned, which then reports it.
constexpr const char* kWritingClient = R"(
import socket, sys, time
try:
    s = socket.create_connection(('198.18.0.1', int(sys.argv[1])), timeout=10)
    for _ in range(200):
        s.sendall(b'x' * 16384)
        time.sleep(0.01)
    print('all written')
except (ConnectionResetError, BrokenPipeError):
    print('reset')
)";

TEST(ConnectionTap, ARefusedConnectResetsTheGamesConnection) {
  RUN_IN_OWN_NAMESPACES_IN_COPY_OF(PARVO_DIST_DIR);
  CompanionRefusal refusal("connect");
  TapScene scene(fs::canonical("/usr/bin/python3").filename().string());
  ASSERT_TRUE(scene.addressed);
  peers::HttpFileServer server(Body(1024), kDestination);
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(scene.StartSession());
  auto client = scene.Run(Tapped({"python3", "-c", kWritingClient, std::to_string(server.Port())}));
  EXPECT_EQ(client.output, "reset\n") << client.errors;
}

}  // namespace
