// One game socket's UDP in one run, in a PID and network namespace of the benchmark's own with
// an echo at 198.18.0.1 and the acceleration session (the stand-ins for real) running from a
// copy of the program folder: 100-byte datagrams straight, and as the game under the tap
// (tap, kestrixd, the client, the UDP relay proxy, the companion and back), both at full speed
// (echoes per second: each went both ways) and paced at 2 000 a second (the round trip's p99).
// Both are measured again with every thread of the chain held on one core, where its hand-offs
// cost least: the reference the free threads are held against. A sudden burst from a fresh
// socket, 3 000 a second as a game's first seconds may bring, shows what the chain holds back at a
// socket's start: the time to the first echo, the longest wait of the first 256 for their echo
// from when each was due (a tapped send that blocks holds the game's next ones back, so a round
// trip from the send alone would hide it), the longest while with no echo, how far the sends fell
// behind, on the session's first sockets.
// Each figure is printed beside its baseline, with the process cost of this one (the client's).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "CConnect.h"
#include "one_core.h"
#include "own_namespaces.h"
#include "process_cost.h"
#include "session_rig.h"
#include "test_support.h"

namespace {

constexpr const char* kDestination = "198.18.0.1";
constexpr int kFloodCount = 100000;
constexpr int kPacedRate = 2000;
constexpr int kPacedSeconds = 5;
constexpr int kBurstRate = 3000;
constexpr int kBurstSeconds = 3;
constexpr int kBursts = 3;

// Sends every datagram back where it came from, until destroyed.
class Echo {
 public:
  Echo() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, kDestination, &address.sin_addr);
    int size = 4 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      char datagram[2048];
      sockaddr_storage from;
      for (;;) {
        socklen_t fromLength = sizeof from;
        ssize_t got = recvfrom(fd_, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0 || stop_) return;
        sendto(fd_, datagram, static_cast<size_t>(got), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
      }
    });
  }
  ~Echo() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  int Port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Figures {
  std::vector<double> values;  // as udp_client prints them
  bench::ProcessCost cost;
};

Figures Run(sessiontest::SessionRig& rig, std::vector<std::string> argv, bool tapped) {
  if (tapped) argv.insert(argv.begin(), sessiontest::ProgramFolder() + "/kestrix-run");
  bench::CostMeter meter;
  auto result = testsupport::Run(argv, rig.temp.Path(), {}, bench::kBenchPatience);
  Figures figures{{}, meter.Spent()};
  if (result.exitCode != 0)
    std::fprintf(stderr, "%s ended with %d: %s\n", argv.back().c_str(), result.exitCode, result.errors.c_str());
  std::istringstream line(result.output);
  for (double value; result.exitCode == 0 && line >> value;) figures.values.push_back(value);
  return figures;
}

double Value(const Figures& figures, std::size_t index) {
  return index < figures.values.size() ? figures.values[index] : 0;
}

void PrintBurst(const char* what, const Figures& burst) {
  if (burst.values.size() < 7) return (void)std::printf("  %-34s failed\n", what);
  std::printf("  %-34s first echo %8.2f, first 256 echoed within %8.2f of when due, longest silence %7.2f, sends "
              "behind by %8.2f; %.0f lost, %.0f of the first 256; %.0f echoed twice\n",
              what, Value(burst, 0), Value(burst, 1), Value(burst, 2), Value(burst, 3), Value(burst, 4),
              Value(burst, 5), Value(burst, 6));
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (!bench::InsideOwnNamespaces()) return bench::RunAgainInOwnNamespaces(PARVO_DIST_DIR, kDestination, {"udp_client"});

  sessiontest::SessionRig rig("udp_client");
  Echo echo;
  const std::string client = sessiontest::ProgramFolder() + "/udp_client";
  const std::string port = std::to_string(echo.Port());
  std::vector<std::string> flood = {client, "flood", std::to_string(kFloodCount), kDestination, port};
  std::vector<std::string> paced = {client, "paced", std::to_string(kPacedRate), std::to_string(kPacedSeconds),
                                    kDestination, port};
  std::vector<std::string> burst = {client, "burst", std::to_string(kBurstRate), std::to_string(kBurstSeconds),
                                    kDestination, port};

  Figures straightFlood = Run(rig, flood, false);
  Figures straightPaced = Run(rig, paced, false);
  Figures straightBurst = Run(rig, burst, false);
  auto session = std::make_unique<CConnect>();
  session->RequestConnect();
  if (!rig.WaitForResults(1) || rig.results[0].first != 0) {
    if (rig.results.empty()) std::fprintf(stderr, "the session did not start within 20 s\n");
    else std::fprintf(stderr, "the session did not start: %d %s\n", rig.results[0].first, rig.results[0].second.c_str());
    return 1;
  }
  // Each run is a new process under the tap, so each burst comes from a socket the chain has not
  // seen, the first ones right after the session started.
  std::vector<Figures> bursts;
  for (int i = 0; i < kBursts; ++i) bursts.push_back(Run(rig, burst, true));
  Figures acceleratedFlood = Run(rig, flood, true);
  Figures acceleratedPaced = Run(rig, paced, true);
  Figures oneCoreFlood, oneCorePaced;
  {
    bench::OneCoreHold hold(bench::EveryThread);
    if (hold.Held()) {
      oneCoreFlood = Run(rig, flood, true);
      oneCorePaced = Run(rig, paced, true);
    }
  }
  session->RequestStop();
  rig.WaitForResults(2);

  double straightRate = Value(straightFlood, 0), acceleratedRate = Value(acceleratedFlood, 0);
  std::printf("One UDP socket, 100-byte datagrams to an echo, %d at full speed\n", kFloodCount);
  std::printf("  %-34s %10.0f echoes/s (each way), %.0f lost\n", "straight", straightRate, Value(straightFlood, 1));
  std::printf("  %-34s %10.0f echoes/s (goal >= 10000) each way, %.0f lost, ratio to straight %.2f\n",
              "tap + client + relay + companion", acceleratedRate, Value(acceleratedFlood, 1),
              straightRate > 0 ? acceleratedRate / straightRate : 0.0);
  auto costPerEcho = [](const Figures& run) {
    return bench::CostPerUnit(run.cost, Value(run, 0) > 0 ? kFloodCount - Value(run, 1) : 0, "datagram echoed");
  };
  std::printf("  the client's process: %s\n", costPerEcho(acceleratedFlood).c_str());
  double oneCoreRate = Value(oneCoreFlood, 0);
  std::printf("  %-34s %10.0f echoes/s (each way), %.0f lost\n", "the same, the chain on one core", oneCoreRate,
              Value(oneCoreFlood, 1));
  std::printf("  the client's process: %s\n", costPerEcho(oneCoreFlood).c_str());
  std::printf("  %-34s %10.2f\n", "free / on one core", oneCoreRate > 0 ? acceleratedRate / oneCoreRate : 0.0);
  std::printf("Paced at %d a second for %d s: round trip p99 and median (ms)\n", kPacedRate, kPacedSeconds);
  std::printf("  %-34s %10.2f p99 %8.2f median, %.0f lost\n", "straight", Value(straightPaced, 0),
              Value(straightPaced, 1), Value(straightPaced, 2));
  std::printf("  %-34s %10.2f p99 (goal <= 5) %8.2f median, %.0f lost\n",
              "tap + client + relay + companion", Value(acceleratedPaced, 0), Value(acceleratedPaced, 1),
              Value(acceleratedPaced, 2));
  std::printf("  %-34s %10.2f p99 %8.2f median, %.0f lost\n", "the same, the chain on one core",
              Value(oneCorePaced, 0), Value(oneCorePaced, 1), Value(oneCorePaced, 2));
  std::printf("  %-34s %10.2f\n", "p99 on one core / p99 free",
              Value(acceleratedPaced, 0) > 0 ? Value(oneCorePaced, 0) / Value(acceleratedPaced, 0) : 0.0);
  std::printf("A sudden burst from a fresh socket, %d a second for %d s (ms)\n", kBurstRate, kBurstSeconds);
  PrintBurst("straight", straightBurst);
  for (const Figures& run : bursts) PrintBurst("tap + client + relay + companion", run);
  return 0;
}
