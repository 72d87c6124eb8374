// The fault soak: the real program accelerates the game of the demo catalogue that lists curl
// and socat, with real traffic through it (curl downloads and socat datagrams under the
// connection tap, to peers on 198.18.0.1), while the outside fails in turn: the companion is
// killed during transfers, the backend stalls and then drops the session websocket, the driver
// stand-in is frozen and then killed, and the program folder's disk fills up under a cache write.
// After each fault it checks what the program must do, that every file the program keeps is
// whole and parses, and that no stop hangs; at the end the program must exit cleanly and leave
// no process behind. It prints what it did and how long each recovery took. It ends processes
// by name and uses the companion's fixed ports, so it runs in namespaces of its own.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "MainWindowFixture.h"
#include "program/ProgramRun.h"
#include "small_disk.h"
#include "socks_peers.h"

namespace {

using nlohmann::json;
using testsupport::ReadFile;
using testsupport::WaitUntil;
using testsupport::WriteFile;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kDestination = "198.18.0.1";
// Longer than this and a stop or a recovery counts as hung; how long each really took is printed.
constexpr std::chrono::milliseconds kHangBound = 10s;
constexpr int kCompanionKills = 3;

// Its region 901 remembered, written loosely: once the program writes the file it is compact.
const char kLooseRegionCache[] = R"j([ {"gname": "连接测试(curl)", "cats": {"id": 901, "catename": "本机线路"}} ])j";
const char kGamePathCache[] = R"([{"id":900,"sga":{"gamespth":"/usr/bin/curl","id":900}}])";

__attribute__((format(printf, 1, 2))) void Say(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::printf("soak: ");
  std::vprintf(format, arguments);
  std::printf("\n");
  std::fflush(stdout);
  va_end(arguments);
}

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A body in which no slipped or lost byte goes unseen.
std::string Body(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t at = 0; at < body.size(); ++at) body[at] = static_cast<char>((at * 2654435761u) >> 13);
  return body;
}

struct ProcessEntry {
  pid_t pid;
  std::string name;
  char state;
};

// Every process of this test's PID namespace, zombies included.
std::vector<ProcessEntry> Processes() {
  std::vector<ProcessEntry> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadFile(entry.path().string() + "/stat");
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size()) continue;
    found.push_back({std::stoi(id), stat.substr(open + 1, close - open - 1), stat[close + 2]});
  }
  return found;
}

std::vector<pid_t> LiveProcesses(const std::string& name) {
  std::vector<pid_t> pids;
  for (const ProcessEntry& process : Processes())
    if (process.name == name && process.state != 'Z' && process.state != 'X') pids.push_back(process.pid);
  return pids;
}

// This test is its namespace's first process, so what ends there detached (the driver stand-in
// that the service manager started, companions left by an ended program) is reaped here.
void ReapEnded(const std::string& name = "") {
  for (const ProcessEntry& process : Processes())
    if (process.state == 'Z' && (name.empty() || process.name == name)) waitpid(process.pid, nullptr, WNOHANG);
}

class FaultSoak : public e2e::MainWindowFixture {
 protected:
  // What the program and its companions said last tells what went wrong.
  void TearDown() override {
    if (!HasFailure() || !folder) return;
    const std::string errors = folder->Errors();
    std::printf("the program's standard error, last part:\n%s\n",
                errors.substr(errors.size() > 12000 ? errors.size() - 12000 : 0).c_str());
    std::printf("its standard output:\n%s\n%s\n", ReadFile(folder->Base() + "/stdout.txt").c_str(),
                fs::exists(FileInProgram("CrashDumpFile.dmp")) ? "and it left a crash dump" : "no crash dump");
  }

  // Made inside the test's own namespaces, not in the run that only starts it there.
  void Prepare() {
    ASSERT_EQ(testsupport::Run({"ip", "addr", "add", std::string(kDestination) + "/32", "dev", "lo"}, "/").exitCode, 0);
    server = std::make_unique<peers::HttpFileServer>(body, kDestination);
    trickle = std::make_unique<peers::HttpFileServer>(trickleBody, kDestination, false, 25);
    echo = std::make_unique<peers::UdpEcho>(kDestination);
    ASSERT_TRUE(server->ok() && trickle->ok() && echo->ok());
    MainWindowFixture::Prepare();
    ASSERT_TRUE(backend->Running());
    // The backend runs from the build's own folder; the program's copy needs none of it.
    fs::remove_all(folder->Path() + "/backend");
    fs::remove(folder->Path() + "/parvo-backend");
    disk = std::make_unique<soaktest::SmallDisk>(folder->Path(), 4 << 20);
    ASSERT_TRUE(disk->Mounted());
    WriteFile(FileInProgram("sys.ini"), e2e::SignedInSettings(""));
    WriteFile(FileInProgram("ca.data"), kLooseRegionCache);
    WriteFile(FileInProgram("cagg.data"), kGamePathCache);
    temp = folder->MakeFolder("tmp");
    tempDisk = std::make_unique<soaktest::SmallDisk>(temp, 1 << 20);
    ASSERT_TRUE(tempDisk->Mounted());
    requests = folder->Base() + "/requests.log";
  }

  void OpenOnTheSmallDisks() {
    const auto started = Clock::now();
    ASSERT_TRUE(Open({"PARVO_TEST_CLOCK=1", "TMPDIR=" + temp, "VOZOVIRI_REQUEST_LOG=" + requests}));
    ASSERT_TRUE(ShowMyGames());
    ASSERT_TRUE(WaitUntil([&] { return AccStatus().value("open", 0) == 1; }));
    Say("the main window is open and its session websocket connected after %lld ms", MsSince(started));
  }

  std::string FileInProgram(const std::string& name) const { return folder->Path() + "/" + name; }
  std::string FileInTemp(const std::string& name) const {
    return temp + "/parvo-" + std::to_string(geteuid()) + "/" + name;
  }

  // A round trip through the automation socket: the window's thread answers.
  long long WindowAnswers() {
    const auto asked = Clock::now();
    EXPECT_TRUE(program->Request({{"cmd", "windows"}}).value("ok", false));
    return MsSince(asked);
  }

  json AccStatus() { return backend->Control({{"cmd", "status"}})["acc"]; }
  // Presses the accelerate button; the time until the service has the start report and the
  // companion serves.
  long long MeasuredStart() {
    const int from = FramesSoFar();
    const auto pressed = Clock::now();
    EXPECT_TRUE(ClickItem(0, "onconnect").value("ok", false));
    EXPECT_TRUE(WaitForReport(2, from).is_object()) << "no start report";
    EXPECT_TRUE(WaitUntil([&] { return IsAccelerated(); }, programtest::kPatience));
    EXPECT_TRUE(peers::WaitForListener(CompanionSocksPort()));
    return MsSince(pressed);
  }
  // Presses the stop link; the time until the item shows the session ended. The companion has
  // gone with it.
  long long MeasuredStop() {
    const auto pressed = Clock::now();
    EXPECT_TRUE(ClickItem(0, "stopConnect").value("ok", false));
    EXPECT_TRUE(WaitUntil([&] { return !IsAccelerated(); }, kHangBound)) << "the stop hangs";
    const long long took = MsSince(pressed);
    EXPECT_TRUE(LiveProcesses("vozoviri.exe").empty());
    return took;
  }

  // The local-address queries (I/O control 0x220194) the driver stand-in has answered: one for
  // each connection the client was told of. The client waits for each without a limit, as for
  // any synchronous I/O control, so a driver frozen before it answers holds the client's I/O
  // thread and with it the stop; the freezes below come once the answers are out.
  int LocalAddressQueries() {
    const std::string reply =
        testsupport::AskUnixSocket(folder->Root() + "/devices/kestrix.control", R"({"cmd":"ioctls"})", 10000);
    json ioctls = json::parse(reply, nullptr, false);
    int count = 0;
    if (ioctls.is_object())
      for (const json& control : ioctls.value("ioctls", json::array())) count += control.value("code", 0) == 0x220194;
    return count;
  }
  // The companion the watchdog started after `gone` ended; 0 when none came.
  pid_t CompanionAfter(pid_t gone) {
    pid_t next = 0;
    WaitUntil(
        [&] {
          const std::vector<pid_t> now = LiveProcesses("vozoviri.exe");
          if (now.size() == 1 && now[0] != gone) next = now[0];
          return next != 0;
        },
        kHangBound);
    return next;
  }
  // The session takes 10809 unless something still holds it (a closing connection of the last
  // session's companion, say): the port its configuration names.
  std::uint16_t CompanionSocksPort() const {
    json config = json::parse(ReadFile(FileInTemp("vozoviri.json")), nullptr, false);
    const std::string address = config.is_object() ? config.value("socksapi", "") : "";
    return static_cast<std::uint16_t>(std::atoi(address.substr(address.rfind(':') + 1).c_str()));
  }

  std::vector<std::string> Tapped(std::vector<std::string> argv) const {
    argv.insert(argv.begin(), folder->Path() + "/kestrix-run");
    return argv;
  }
  std::vector<std::string> TapEnvironment() const { return {"PARVO_SYSROOT=" + folder->Root()}; }
  static std::string Url(const peers::HttpFileServer& from) { return "http://" + Destination(from.Port()) + "/big"; }
  static std::string Destination(std::uint16_t port) { return std::string(kDestination) + ":" + std::to_string(port); }
  // The companion's requests of that kind to that destination so far.
  int CompanionRequests(const std::string& kind, std::uint16_t port) const {
    const std::string text = ReadFile(requests);
    const std::string line = R"({"kind":")" + kind + R"(","dst":")" + Destination(port) + "\"";
    int count = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    return count;
  }

  // curl under the tap, as the game; whether the whole body came.
  bool DownloadWhole() {
    const std::string out = folder->Base() + "/download";
    fs::remove(out);
    auto curl = testsupport::Run(Tapped({"curl", "-sS", "--max-time", "30", "-o", out, Url(*server)}), folder->Base(),
                                 TapEnvironment());
    EXPECT_EQ(curl.exitCode, 0) << curl.errors;
    return ReadFile(out) == body;
  }
  // socat under the tap, also one of the game's processes: a datagram to the echo and its
  // answer, through the UDP proxy and the companion's relay.
  bool DatagramEchoed() {
    const int before = CompanionRequests("udp", echo->Port());
    const std::string input = folder->Base() + "/datagram", line = "a datagram through the relay\n";
    WriteFile(input, line);
    auto socat = testsupport::Run(
        Tapped({"socat", "-t", "1", "OPEN:" + input + ",rdonly!!STDOUT", "UDP:" + Destination(echo->Port())}),
        folder->Base(), TapEnvironment());
    EXPECT_EQ(socat.output, line) << socat.errors;
    return socat.output == line && CompanionRequests("udp", echo->Port()) == before + 1;
  }

  // Every file the program keeps is whole and parses.
  void ExpectFilesWhole(const std::string& when) {
    SCOPED_TRACE(when);
    boost::property_tree::ptree settings;
    std::istringstream text(ReadFile(FileInProgram("sys.ini")));
    EXPECT_NO_THROW(boost::property_tree::ini_parser::read_ini(text, settings)) << text.str();
    EXPECT_EQ(settings.get<std::string>("config.gamelist", ""), "900");
    EXPECT_EQ(json::parse(ReadFile(FileInProgram("ca.data")), nullptr, false), json::parse(e2e::kRegionCache));
    EXPECT_EQ(json::parse(ReadFile(FileInProgram("cagg.data")), nullptr, false), json::parse(kGamePathCache));
    json config = json::parse(ReadFile(FileInTemp("vozoviri.json")), nullptr, false);
    ASSERT_TRUE(config.is_object()) << ReadFile(FileInTemp("vozoviri.json"));
    for (const char* key : {"httpapi", "server", "socksapi"}) EXPECT_TRUE(config[key].is_string()) << key;
    json device = json::parse(ReadFile(FileInTemp("fuuid.json")), nullptr, false);
    ASSERT_TRUE(device.is_object() && device["ud"].is_string()) << ReadFile(FileInTemp("fuuid.json"));
    EXPECT_EQ(device["ud"].get<std::string>().size(), 36u);
    if (deviceId.empty()) deviceId = device["ud"];
    EXPECT_EQ(device["ud"], deviceId);
  }

  void CompanionKilledDuringTransfers();
  void BackendStallsThenDropsTheSessionSocket();
  void DriverFrozenThenKilled();
  void DisksFullUnderWrites();
  void EndsCleanly();

  const std::string body = Body(2 << 20);
  // Three seconds at its pace: a transfer that a fault meets under way.
  const std::string trickleBody = Body(8 << 20);
  std::unique_ptr<peers::HttpFileServer> server, trickle;
  std::unique_ptr<peers::UdpEcho> echo;
  // The program folder's disk and the temporary folder's; they go before the folder they are in.
  std::unique_ptr<soaktest::SmallDisk> disk, tempDisk;
  std::string temp, requests, deviceId;
};

// The watchdog starts the companion again within about a second of its end, as often as it
// ends; each transfer under way dies with it, the next one comes whole.
void FaultSoak::CompanionKilledDuringTransfers() {
  Say("acceleration started in %lld ms", MeasuredStart());
  ASSERT_TRUE(DownloadWhole());
  ASSERT_TRUE(DatagramEchoed());
  for (int round = 1; round <= kCompanionKills; ++round) {
    const int connects = CompanionRequests("connect", trickle->Port());
    testsupport::ChildProcess transfer(Tapped({"curl", "-sS", "-o", "/dev/null", Url(*trickle)}), folder->Base(),
                                       TapEnvironment());
    ASSERT_TRUE(WaitUntil([&] { return CompanionRequests("connect", trickle->Port()) > connects; }));
    ASSERT_TRUE(transfer.Running());
    const std::vector<pid_t> companions = LiveProcesses("vozoviri.exe");
    ASSERT_EQ(companions.size(), 1u);
    const auto killed = Clock::now();
    ASSERT_EQ(kill(companions[0], SIGKILL), 0);
    ASSERT_GT(CompanionAfter(companions[0]), 0) << "no companion again";
    ASSERT_TRUE(peers::WaitForListener(CompanionSocksPort()));
    const long long restarted = MsSince(killed);
    EXPECT_NE(transfer.Wait(), 0) << "the transfer outlived its companion";
    EXPECT_TRUE(DownloadWhole()) << "after restart " << round;
    Say("companion killed during a transfer (%d of %d): serving again after %lld ms, the next download whole", round,
        kCompanionKills, restarted);
  }
  // Killed again the moment it is back, before it serves.
  const pid_t first = LiveProcesses("vozoviri.exe").at(0);
  const auto killed = Clock::now();
  ASSERT_EQ(kill(first, SIGKILL), 0);
  const pid_t second = CompanionAfter(first);
  ASSERT_GT(second, 0);
  ASSERT_EQ(kill(second, SIGKILL), 0);
  ASSERT_GT(CompanionAfter(second), 0) << "no companion after the second kill";
  ASSERT_TRUE(peers::WaitForListener(CompanionSocksPort()));
  Say("companion killed twice in a row, the second time as it came back: serving again after %lld ms",
      MsSince(killed));
  EXPECT_TRUE(DownloadWhole());
  EXPECT_TRUE(DatagramEchoed());
  ExpectFilesWhole("after the companion was killed");
  // A companion that hangs is no companion that ended: the stop ends it all the same.
  ASSERT_EQ(kill(LiveProcesses("vozoviri.exe").at(0), SIGSTOP), 0);
  Say("companion frozen: the stop took %lld ms", MeasuredStop());
}

// The session websocket lives through the service's silence and connects again a second after
// each drop; what the program sent meanwhile arrives once the service goes on.
void FaultSoak::BackendStallsThenDropsTheSessionSocket() {
  const int before = FramesSoFar();
  Say("acceleration started in %lld ms", MeasuredStart());
  const int from = FramesSoFar();
  const json start = WaitForReport(2, before);
  ASSERT_TRUE(start.is_object());
  const int connection = start["connection"].get<int>();
  ASSERT_EQ(kill(backend->Pid(), SIGSTOP), 0);
  const auto stalled = Clock::now();
  // The heartbeat and the keep-alive report fall due and go into the silent connection.
  EXPECT_TRUE(program->Request({{"cmd", "advance"}, {"ms", 120000}}).value("ok", false));
  const long long answered = WindowAnswers();
  EXPECT_TRUE(DownloadWhole()) << "the game's traffic needs no service";
  const long long stopped = MeasuredStop();
  const long long silence = MsSince(stalled);
  ASSERT_EQ(kill(backend->Pid(), SIGCONT), 0);
  Say("backend stalled for %lld ms: the window answered in %lld ms, a download came whole, the stop took %lld ms",
      silence, answered, stopped);
  for (int type : {0, 4, 3}) {
    json frame = WaitForReport(type, from);
    ASSERT_TRUE(frame.is_object()) << "no report of type " << type << " after the stall";
    EXPECT_EQ(frame["connection"], connection) << "the connection did not live through the stall";
  }

  int last = connection;
  for (bool abrupt : {false, true}) {
    const int opened = AccStatus().value("opened", 0);
    const auto dropped = Clock::now();
    ASSERT_EQ(backend->Control({{"cmd", "drop"}, {"abrupt", abrupt}}).value("dropped", 0), 1);
    ASSERT_TRUE(WaitUntil(
        [&] {
          json acc = AccStatus();
          return acc.value("opened", 0) > opened && acc.value("open", 0) == 1;
        },
        kHangBound))
        << "the session websocket did not connect again";
    const long long reconnected = MsSince(dropped);
    // The heartbeat goes over the new connection. Its period starts anew once the window has
    // heard of the open connection, which may come after the service has: a period may pass first.
    const int next = FramesSoFar();
    json heartbeat;
    for (int period = 0; period < 3 && heartbeat.is_null(); ++period) {
      EXPECT_TRUE(program->Request({{"cmd", "advance"}, {"ms", 30000}}).value("ok", false));
      heartbeat = WaitForReport(0, next, 2000);
    }
    ASSERT_TRUE(heartbeat.is_object()) << "no heartbeat after the reconnection";
    EXPECT_NE(heartbeat["connection"], last);
    last = heartbeat["connection"];
    Say("session websocket dropped (%s): connected again after %lld ms, the heartbeat goes over it",
        abrupt ? "socket closed" : "close frame", reconnected);
  }
  ExpectFilesWhole("after the backend stalled and dropped the session websocket");
}

// A driver frozen mid-session holds nothing: the window answers and the transfer under way
// goes on. Once the driver is gone the session ends as a failed step ends it: the user is told,
// the companion ends and the transfer through it with it, and new connections go direct (the
// tap is transparent without the driver). The next session starts the driver service again,
// and reports its failure when the driver cannot be started.
void FaultSoak::DriverFrozenThenKilled() {
  Say("acceleration started in %lld ms", MeasuredStart());
  std::vector<pid_t> drivers = LiveProcesses("kestrixd");
  ASSERT_EQ(drivers.size(), 1u);
  const int connects = CompanionRequests("connect", trickle->Port()), queries = LocalAddressQueries();
  const std::string out = folder->Base() + "/through-the-freeze";
  testsupport::ChildProcess transfer(Tapped({"curl", "-sS", "--max-time", "30", "-o", out, Url(*trickle)}),
                                     folder->Base(), TapEnvironment());
  ASSERT_TRUE(WaitUntil([&] { return CompanionRequests("connect", trickle->Port()) > connects; }));
  ASSERT_TRUE(WaitUntil([&] { return LocalAddressQueries() > queries; }));
  ASSERT_EQ(kill(drivers[0], SIGSTOP), 0);
  const auto frozen = Clock::now();
  const long long answered = WindowAnswers();
  std::this_thread::sleep_for(500ms);  // the transfer goes on meanwhile
  ASSERT_TRUE(transfer.Running());
  EXPECT_TRUE(IsAccelerated()) << "a frozen driver is no lost one";
  ASSERT_EQ(kill(drivers[0], SIGKILL), 0);
  const auto killed = Clock::now();
  const long long frozenFor = MsSince(frozen);
  json lost = program->WaitForBox("提示");
  const long long told = MsSince(killed);
  ASSERT_TRUE(lost.is_object()) << "the driver's loss is not shown";
  EXPECT_EQ(lost.value("text", ""), "中专启动失败");
  EXPECT_TRUE(program->Request({{"cmd", "answer"}, {"result", "IDOK"}}).value("ok", false));
  EXPECT_FALSE(IsAccelerated());
  EXPECT_TRUE(LiveProcesses("vozoviri.exe").empty());
  ASSERT_TRUE(WaitUntil([&] { return LiveProcesses("kestrixd").empty(); }, kHangBound));
  ReapEnded("kestrixd");
  EXPECT_NE(transfer.Wait(), 0) << "the transfer through the ended session came whole";

  const int accelerated = CompanionRequests("connect", server->Port());
  const auto direct = Clock::now();
  EXPECT_TRUE(DownloadWhole());
  const long long directTook = MsSince(direct);
  EXPECT_EQ(CompanionRequests("connect", server->Port()), accelerated) << "without the driver curl goes direct";
  Say("driver frozen for %lld ms (the window answered in %lld ms), then killed: the session ended and said so "
      "%lld ms later, a new download went direct in %lld ms",
      frozenFor, answered, told, directTook);

  // No driver to start: the session says it failed and leaves nothing running.
  const std::string driver = FileInProgram("kestrixd"), away = FileInProgram("kestrixd.away");
  fs::rename(driver, away);
  const auto pressed = Clock::now();
  EXPECT_TRUE(ClickItem(0, "onconnect").value("ok", false));
  json box = program->WaitForBox("提示");
  const long long failed = MsSince(pressed);
  ASSERT_TRUE(box.is_object()) << "no failure shown";
  EXPECT_EQ(box.value("text", ""), "中专启动失败");
  EXPECT_TRUE(program->Request({{"cmd", "answer"}, {"result", "IDOK"}}).value("ok", false));
  EXPECT_FALSE(IsAccelerated());
  EXPECT_TRUE(LiveProcesses("vozoviri.exe").empty());
  Say("no driver to start: the session reported its failure (%s) after %lld ms", box.value("text", "").c_str(),
      failed);

  // The driver back: the next session starts it; frozen, it does not hold the stop.
  fs::rename(away, driver);
  Say("with the driver back, acceleration started in %lld ms", MeasuredStart());
  EXPECT_TRUE(DownloadWhole());
  ASSERT_TRUE(WaitUntil([&] { return LocalAddressQueries() > 0; }));
  drivers = LiveProcesses("kestrixd");
  ASSERT_EQ(drivers.size(), 1u);
  ASSERT_EQ(kill(drivers[0], SIGSTOP), 0);
  Say("driver frozen: the stop took %lld ms", MeasuredStop());
  ASSERT_EQ(kill(drivers[0], SIGKILL), 0);
  ASSERT_TRUE(WaitUntil([&] { return LiveProcesses("kestrixd").empty(); }, kHangBound));
  ReapEnded("kestrixd");
  ExpectFilesWhole("after the driver was frozen and killed");
}

// A cache or the settings written while the disk is full leave the earlier file as it was; once
// there is room the next write goes through. The companion's configuration is rewritten in the
// room its last version took, so a full temporary folder does not stop a session.
void FaultSoak::DisksFullUnderWrites() {
  auto closeRegionDialog = [&] {
    ASSERT_TRUE(ClickItem(0, "are").value("ok", false));
    ASSERT_TRUE(program->WaitForWindow("xml_are").is_object());
    ASSERT_TRUE(ClickIn("xml_are", "btn_close").value("ok", false));
    ASSERT_TRUE(program->WaitForWindowGone("xml_are"));
  };
  const std::string settings = ReadFile(FileInProgram("sys.ini"));
  ASSERT_EQ(ReadFile(FileInProgram("ca.data")), kLooseRegionCache) << "nothing wrote it yet";
  const std::uintmax_t filled = disk->Fill(), filledTemp = tempDisk->Fill();
  ASSERT_TRUE(filled > 0 && filledTemp > 0);

  // Closing the region dialog rewrites ca.data; signing out saves sys.ini.
  ASSERT_NO_FATAL_FAILURE(closeRegionDialog());
  EXPECT_TRUE(WaitUntil([&] { return folder->Errors().find("ca.data cannot be written") != std::string::npos; },
                        kHangBound));
  EXPECT_EQ(ReadFile(FileInProgram("ca.data")), kLooseRegionCache);
  const long long started = MeasuredStart();
  EXPECT_TRUE(DownloadWhole());
  ExpectFilesWhole("accelerating with the disks full");
  const long long stopped = MeasuredStop();
  ASSERT_TRUE(ChooseFromMenu(1).value("ok", false));
  EXPECT_TRUE(WaitUntil([&] { return folder->Errors().find("not saved") != std::string::npos; }, kHangBound))
      << "signing out did not try to save the settings";
  EXPECT_EQ(ReadFile(FileInProgram("sys.ini")), settings);
  ExpectFilesWhole("with the disks full");
  Say("disks full (%ju bytes filled beside the program, %ju in the temporary folder): the region cache and the "
      "settings stayed as they were; acceleration started in %lld ms and stopped in %lld ms",
      filled, filledTemp, started, stopped);

  disk->Free();
  tempDisk->Free();
  ASSERT_NO_FATAL_FAILURE(closeRegionDialog());
  EXPECT_EQ(ReadFile(FileInProgram("ca.data")), e2e::kRegionCache);
  ASSERT_TRUE(ChooseFromMenu(1).value("ok", false));
  EXPECT_TRUE(WaitUntil(
      [&] { return ReadFile(FileInProgram("sys.ini")).find("\r\ntoken=\r\n") != std::string::npos; }, kHangBound))
      << ReadFile(FileInProgram("sys.ini"));
  ExpectFilesWhole("once the disks had room again");
  Say("disks freed: the region cache was written compact and the sign-out saved");
}

void FaultSoak::EndsCleanly() {
  const auto chosen = Clock::now();
  ASSERT_TRUE(ChooseFromMenu(6).value("ok", false));
  const std::optional<int> status = program->Wait(kHangBound);
  const long long ended = MsSince(chosen);
  EXPECT_EQ(status.value_or(-1), 0);
  ExpectFilesWhole("after the program ended");
  // Left are the test, its backend and the driver service, which stays started as a loaded
  // driver does; nothing of the program's own.
  ReapEnded();
  for (const ProcessEntry& process : Processes())
    if (process.pid != getpid() && process.pid != backend->Pid() && process.name != "kestrixd")
      ADD_FAILURE() << "left running: " << process.name << " (" << process.pid << ", " << process.state << ")";
  Say("the program exited with %d after %lld ms, leaving none of its processes behind", status.value_or(-1), ended);
}

TEST_F(FaultSoak, TheProgramRecoversFromEachFaultKeepsItsFilesAndEndsCleanly) {
  testsupport::ShowOutputOfOwnNamespaces();
  RUN_IN_OWN_NAMESPACES();
  const auto began = Clock::now();
  ASSERT_NO_FATAL_FAILURE(Prepare());
  ASSERT_NO_FATAL_FAILURE(OpenOnTheSmallDisks());
  ASSERT_NO_FATAL_FAILURE(CompanionKilledDuringTransfers());
  ASSERT_NO_FATAL_FAILURE(BackendStallsThenDropsTheSessionSocket());
  ASSERT_NO_FATAL_FAILURE(DriverFrozenThenKilled());
  ASSERT_NO_FATAL_FAILURE(DisksFullUnderWrites());
  ASSERT_NO_FATAL_FAILURE(EndsCleanly());
  Say("the whole soak took %lld ms", MsSince(began));
}

}  // namespace
