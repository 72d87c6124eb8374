// The local proxies against the peers a Linux user would otherwise pick, in one run and in a
// network namespace of the benchmark's own, with the destination at 198.18.0.1. Every relay is
// reached the same way, through an iptables redirect of the client's marked connection:
//   TCP bulk (one stream and four): direct; LocalTCPProxy + dante; redsocks + the same dante;
//   LocalTCPProxy + vozoviri.exe; straight to vozoviri.exe (a SOCKS5 client of its own, which
//   shows what the companion's own relay bounds); connections per second direct, through
//   LocalTCPProxy + dante, through redsocks + dante, through LocalTCPProxy + vozoviri.exe and
//   straight to vozoviri.exe; 64-byte requests and replies on one connection, flat out and at
//   100 a second, direct, through LocalTCPProxy + dante and through redsocks + dante, as the
//   delay each relay adds; UDP datagrams per second through UDPProxy + dante against a SOCKS5
//   UDP client straight to dante.
// The bulk figures through LocalTCPProxy + dante are also measured with the proxy's threads
// held on one core, where its hand-offs between threads cost least: the reference its free
// threads are held against.
// Each figure is printed beside its baselines, with the ratios, and with what the processes
// spent per MiB or per connection: this one (clients, destination servers and the local
// proxies), and redsocks' or vozoviri.exe's. The local proxy's own share is this process's
// cost over the direct run's.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LocalTCPProxy.h"
#include "UDPProxy.h"
#include "bench_peers.h"
#include "companion_fixture.h"
#include "one_core.h"
#include "process_cost.h"
#include "socket_addresses.h"
#include "socks_peers.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kDestination = "198.18.0.1";
// The marks of the clients' connections, each redirected to its relay.
constexpr int kRedsocksMark = 1, kProxyMark = 2, kCompanionProxyMark = 3;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A rate, and what this process and a helper process (redsocks, vozoviri.exe) spent on it.
struct Measured {
  double rate = 0;
  double units = 0;  // MiB or connections
  bench::ProcessCost self, helper;
};

// MiB/s of `streams` downloads at once, the best of three rounds; the cost is of all three.
Measured Bulk(int streams, std::uint64_t bytesEach, const bench::ClientOptions& options, pid_t helper = -1) {
  Measured measured;
  bench::CostMeter self, helperMeter(helper);
  for (int round = 0; round < 3; ++round) {
    std::vector<long long> got(streams, 0);
    auto start = Clock::now();
    std::vector<std::thread> clients;
    for (int i = 0; i < streams; ++i) clients.emplace_back([&, i] { got[i] = bench::Download(options); });
    for (auto& client : clients) client.join();
    double elapsed = Seconds(start);
    for (long long bytes : got)
      if (bytes != static_cast<long long>(bytesEach)) return {};
    measured.rate = std::max(measured.rate, streams * bytesEach / elapsed / (1 << 20));
    measured.units += static_cast<double>(streams * bytesEach) / (1 << 20);
  }
  measured.self = self.Spent();
  if (helper > 0) measured.helper = helperMeter.Spent();
  return measured;
}

// Connections per second, one after another: connect, 16 bytes each way, close.
Measured ConnectionRate(int count, const bench::ClientOptions& options, pid_t helper = -1) {
  bench::CostMeter self, helperMeter(helper);
  auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    if (!bench::SmallExchange(options)) {
      std::fprintf(stderr, "connection %d of %d failed\n", i + 1, count);
      return {};
    }
  }
  Measured measured{count / Seconds(start), static_cast<double>(count), self.Spent(), {}};
  if (helper > 0) measured.helper = helperMeter.Spent();
  return measured;
}

// Round trips of 64-byte requests and replies on one connection: the median and the 99th
// percentile in microseconds, and what this process and a helper process spent per round trip.
struct Delays {
  double median = 0, p99 = 0;
  Measured cost;  // rate: round trips per second
};

Delays RequestReplies(int count, double perSecond, const bench::ClientOptions& options, pid_t helper = -1) {
  bench::CostMeter self, helperMeter(helper);
  auto start = Clock::now();
  std::vector<double> trips = bench::RequestReplies(options, count, perSecond);
  if (trips.empty()) return {};
  Delays delays;
  delays.cost = {trips.size() / Seconds(start), static_cast<double>(trips.size()), self.Spent(), {}};
  if (helper > 0) delays.cost.helper = helperMeter.Spent();
  std::sort(trips.begin(), trips.end());
  delays.median = trips[trips.size() / 2];
  delays.p99 = trips[trips.size() * 99 / 100];
  return delays;
}

// Echoed datagrams per second with up to 8 in flight; a wait in vain counts the flight lost.
double DatagramRate(const std::function<bool()>& send, const std::function<bool(int)>& receiveOne) {
  constexpr int kWindow = 8;
  constexpr double kSeconds = 2.0;
  int inFlight = 0;
  long received = 0;
  auto start = Clock::now();
  while (Seconds(start) < kSeconds) {
    while (inFlight < kWindow && send()) ++inFlight;
    if (receiveOne(200)) {
      ++received;
      --inFlight;
    } else {
      inFlight = 0;
    }
  }
  return received / Seconds(start);
}

// Stands in for the redirection controller: counts what the relay sends back.
class CountingHandler : public UdpProxy::UDPProxyHandler {
 public:
  void OnRelayDatagram(ULONGLONG, const char*, int, const sockaddr*, int) override {
    std::lock_guard lock(mutex_);
    ++arrived_;
    ready_.notify_one();
  }
  void OnUnrelayedDatagram(ULONGLONG, const char*, int, const BYTE*, int) override {}
  bool TakeOne(int milliseconds) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return arrived_ > taken_; }))
      return false;
    ++taken_;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  long arrived_ = 0, taken_ = 0;
};

void PrintRate(const char* what, double rate) {
  if (rate > 0)
    std::printf("  %-44s %10.0f\n", what, rate);
  else
    std::printf("  %-44s %10s\n", what, "failed");
}

void PrintRatio(const char* what, double ours, double baseline) {
  if (ours > 0 && baseline > 0) std::printf("  %-44s %.2f\n", what, ours / baseline);
}

// Each rate, then what each measured process spent per unit.
struct Row {
  const char* what;
  const Measured& measured;
  const char* helper;  // the helper process's name, or null
};
void PrintRows(std::initializer_list<Row> rows, const char* unit) {
  for (const Row& row : rows) {
    PrintRate(row.what, row.measured.rate);
    if (row.measured.rate <= 0) continue;
    std::printf("      this process: %s\n", bench::CostPerUnit(row.measured.self, row.measured.units, unit).c_str());
    if (row.helper)
      std::printf("      %s: %s\n", row.helper,
                  bench::CostPerUnit(row.measured.helper, row.measured.units, unit).c_str());
  }
}

// One kind of traffic measured every way the bench compares.
struct Sides {
  Measured direct, ours, redsocks, ourCompanion, straightCompanion;
};
void PrintSides(const Sides& sides, const char* unit) {
  PrintRows({{"direct", sides.direct, nullptr},
             {"LocalTCPProxy + dante", sides.ours, nullptr},
             {"redsocks + dante", sides.redsocks, "redsocks"},
             {"LocalTCPProxy + vozoviri.exe", sides.ourCompanion, "vozoviri.exe"},
             {"straight to vozoviri.exe (SOCKS5 client)", sides.straightCompanion, "vozoviri.exe"}},
            unit);
}

// This process's cost per unit over the direct run's: what the in-process proxy spent.
void PrintProxyShare(const char* what, const Measured& ours, const Measured& direct, const char* unit) {
  if (ours.rate <= 0 || direct.rate <= 0) return;
  double switches = ours.self.contextSwitches / ours.units - direct.self.contextSwitches / direct.units;
  double cpu = ours.self.cpuSeconds / ours.units - direct.self.cpuSeconds / direct.units;
  std::printf("  %-44s %.1f context switches and %.1f us CPU per %s\n", what, switches, cpu * 1e6, unit);
}

// Each side's round trips, and the delay each relay adds over direct at the median; the cost of
// the relays per round trip beside.
void PrintDelays(const Delays& direct, const Delays& ours, const Delays& redsocks, const char* goal) {
  auto row = [&](const char* what, const Delays& side, const char* helper) {
    if (side.median <= 0) return PrintRate(what, 0);
    std::printf("  %-44s %8.1f median %8.1f p99", what, side.median, side.p99);
    if (&side != &direct && direct.median > 0) std::printf("   adds %.1f at the median", side.median - direct.median);
    std::printf("\n      this process: %s\n",
                bench::CostPerUnit(side.cost.self, side.cost.units, "round trip").c_str());
    if (helper)
      std::printf("      %s: %s\n", helper, bench::CostPerUnit(side.cost.helper, side.cost.units, "round trip").c_str());
  };
  row("direct", direct, nullptr);
  row("LocalTCPProxy + dante", ours, nullptr);
  row("redsocks + dante", redsocks, "redsocks");
  PrintProxyShare("LocalTCPProxy's share, with dante", ours.cost, direct.cost, "round trip");
  if (direct.median > 0 && ours.median > 0 && redsocks.median > direct.median)
    std::printf("  %-44s %.2f\n", goal, (ours.median - direct.median) / (redsocks.median - direct.median));
}

// Sends the benchmark's connections of the mark to the port of 127.0.0.1.
bool Redirect(int mark, std::uint16_t port, testsupport::TempFolder& folder) {
  auto rule = testsupport::Run({"iptables", "-t", "nat", "-A", "OUTPUT", "-p", "tcp", "-d", kDestination, "-m",
                                "mark", "--mark", std::to_string(mark), "-j", "REDIRECT", "--to-ports",
                                std::to_string(port)},
                               folder.Path());
  if (rule.exitCode != 0) std::fprintf(stderr, "iptables: %s\n", rule.errors.c_str());
  return rule.exitCode == 0;
}

bool StartRedsocks(std::unique_ptr<testsupport::ChildProcess>& redsocks, testsupport::TempFolder& folder,
                   std::uint16_t socksPort, std::uint16_t& port) {
  port = testsupport::FreeTcpPort();
  std::string config = folder / "redsocks.conf";
  testsupport::WriteFile(config, "base { log_debug = off; log_info = off; log = stderr; daemon = off; "
                                 "redirector = iptables; }\n"
                                 "redsocks { local_ip = 127.0.0.1; local_port = " + std::to_string(port) +
                                     "; ip = 127.0.0.1; port = " + std::to_string(socksPort) + "; type = socks5; }\n");
  // Only the benchmark's own marked sockets are redirected, never dante's connections upstream.
  if (!Redirect(kRedsocksMark, port, folder)) return false;
  redsocks = std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{"redsocks", "-c", config},
                                                         folder.Path());
  return redsocks->Started() && bench::WaitForListening(port);
}

}  // namespace

// With an argument, only that part runs: "bulk", "connections", "requests" or "datagrams", so
// that a profiler sees one kind of traffic.
int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string only = argc > 1 ? argv[1] : "";
  auto runs = [&only](const char* part) { return only.empty() || only == part; };
  if (!bench::EnterNetworkNamespace()) {
    std::fprintf(stderr, "the benchmark needs a network namespace of its own (run it as root)\n");
    return 1;
  }
  testsupport::TempFolder folder("parvo-proxy-bench");
  peers::SocksServer dante(peers::SocksServer::Kind::Dante);
  if (!dante.Start()) {
    std::fprintf(stderr, "dante did not start: %s\n", dante.Log().c_str());
    return 1;
  }
  std::unique_ptr<testsupport::ChildProcess> redsocks;
  std::uint16_t redsocksPort = 0;
  bool haveRedsocks = StartRedsocks(redsocks, folder, dante.Port(), redsocksPort);
  if (!haveRedsocks) std::fprintf(stderr, "redsocks not available: its figures are left out\n");

  TcpProxy::LocalTCPProxy proxy;
  std::uint16_t proxyPort = testsupport::FreeTcpPort();
  const std::vector<pid_t> threadsBefore = bench::ThreadsOf();
  if (!proxy.StartProxy(htons(proxyPort))) {
    std::fprintf(stderr, "the TCP proxy did not start\n");
    return 1;
  }
  // The threads the proxy started, its completion thread and its pool's workers among them.
  std::vector<pid_t> proxyThreads;
  for (pid_t thread : bench::ThreadsOf())
    if (std::find(threadsBefore.begin(), threadsBefore.end(), thread) == threadsBefore.end())
      proxyThreads.push_back(thread);
  BYTE socks[nfapi::kSocketAddressSize];
  testaddress::IPv4(socks, "127.0.0.1", dante.Port());
  proxy.SetSocksServer(socks, sizeof(sockaddr_in), nullptr, nullptr);

  companion_test::Companion companion;
  TcpProxy::LocalTCPProxy companionProxy;
  std::uint16_t companionProxyPort = testsupport::FreeTcpPort();
  bool haveCompanion = companion.Ready() && companionProxy.StartProxy(htons(companionProxyPort));
  if (haveCompanion) {
    BYTE companionAddress[nfapi::kSocketAddressSize];
    testaddress::IPv4(companionAddress, "127.0.0.1", companion.SocksPort());
    companionProxy.SetSocksServer(companionAddress, sizeof(sockaddr_in), nullptr, nullptr);
  } else {
    std::fprintf(stderr, "vozoviri.exe did not start: its figures are left out\n%s", companion.Errors().c_str());
  }

  if (!Redirect(kProxyMark, proxyPort, folder) ||
      (haveCompanion && !Redirect(kCompanionProxyMark, companionProxyPort, folder))) {
    std::fprintf(stderr, "the proxies cannot be reached through a redirect\n");
    return 1;
  }
  const pid_t redsocksPid = haveRedsocks ? redsocks->Pid() : -1;
  const pid_t companionPid = haveCompanion ? companion.Process().Pid() : -1;

  constexpr std::uint64_t kBulkBytes = 256ull << 20;
  bench::DestinationServer small(kDestination, 0);
  // The game's connection, redirected to the proxy as the driver would, with the record the
  // controller saves for it.
  auto redirected = [](TcpProxy::LocalTCPProxy& to, int mark, std::uint16_t port) {
    return bench::ClientOptions{kDestination, port,
                                [&to, port](std::uint16_t localPort) {
                                  to.SaveOriginalConnInfo(testaddress::Record(localPort, kDestination, port));
                                },
                                mark};
  };
  auto through = [&](std::uint16_t port) { return redirected(proxy, kProxyMark, port); };
  auto throughCompanion = [&](std::uint16_t port) { return redirected(companionProxy, kCompanionProxyMark, port); };
  // The same clients bind before connecting, wherever they go.
  auto bound = [](std::uint16_t port, int mark = 0, std::uint16_t socks = 0) {
    return bench::ClientOptions{kDestination, port, [](std::uint16_t) {}, mark, socks};
  };

  // Each way to the destination's port, the helper process's cost beside where one serves.
  auto measureSides = [&](std::uint16_t port,
                          const std::function<Measured(const bench::ClientOptions&, pid_t)>& measure) {
    Sides sides;
    sides.direct = measure(bound(port), -1);
    sides.ours = measure(through(port), -1);
    if (haveRedsocks) sides.redsocks = measure(bound(port, kRedsocksMark), redsocksPid);
    if (haveCompanion) {
      sides.ourCompanion = measure(throughCompanion(port), companionPid);
      sides.straightCompanion = measure(bound(port, 0, companion.SocksPort()), companionPid);
    }
    return sides;
  };

  for (int streams : {1, 4}) {
    if (!runs("bulk")) break;
    std::uint64_t each = kBulkBytes / static_cast<std::uint64_t>(streams);
    bench::DestinationServer sender(kDestination, each);
    Sides bulk = measureSides(sender.Port(), [&](const bench::ClientOptions& options, pid_t helper) {
      return Bulk(streams, each, options, helper);
    });
    Measured oneCore;
    {
      bench::OneCoreHold hold([&] { return proxyThreads; });
      if (hold.Held()) oneCore = Bulk(streams, each, through(sender.Port()));
    }
    std::printf("TCP bulk, %d stream%s, %llu MiB in all, best of three (MiB/s)\n", streams, streams > 1 ? "s" : "",
                static_cast<unsigned long long>(kBulkBytes >> 20));
    PrintSides(bulk, "MiB");
    const std::string held = "LocalTCPProxy + dante, " + std::to_string(proxyThreads.size()) + " threads on one core";
    PrintRows({{held.c_str(), oneCore, nullptr}}, "MiB");
    PrintRatio(streams == 1 ? "ours / ours on one core (goal >= 0.8)" : "ours / ours on one core", bulk.ours.rate,
               oneCore.rate);
    PrintRatio("ours / redsocks (goal >= 1.0)", bulk.ours.rate, bulk.redsocks.rate);
    PrintRatio("ours / direct", bulk.ours.rate, bulk.direct.rate);
    PrintRatio("LocalTCPProxy + vozoviri.exe / direct", bulk.ourCompanion.rate, bulk.direct.rate);
    PrintRatio("straight to vozoviri.exe / direct", bulk.straightCompanion.rate, bulk.direct.rate);
    PrintProxyShare("LocalTCPProxy's share, with dante", bulk.ours, bulk.direct, "MiB");
    PrintProxyShare("LocalTCPProxy's share, with vozoviri.exe", bulk.ourCompanion, bulk.direct, "MiB");
  }

  if (runs("connections")) {
    constexpr int kConnections = 1000;
    Sides connections = measureSides(small.Port(), [](const bench::ClientOptions& options, pid_t helper) {
      return ConnectionRate(kConnections, options, helper);
    });
    std::printf("Connections per second (connect, 16 bytes each way, close)\n");
    PrintSides(connections, "connection");
    PrintRatio("ours / redsocks (goal >= 1.0)", connections.ours.rate, connections.redsocks.rate);
    PrintRatio("ours / direct", connections.ours.rate, connections.direct.rate);
    PrintRatio("ours + vozoviri.exe / straight (goal >= 0.5)", connections.ourCompanion.rate,
               connections.straightCompanion.rate);
    PrintProxyShare("LocalTCPProxy's share, with dante", connections.ours, connections.direct, "connection");
    PrintProxyShare("LocalTCPProxy's share, with vozoviri.exe", connections.ourCompanion,
                    connections.straightCompanion, "connection");
  }

  if (runs("requests")) {
    bench::DestinationServer echoes(kDestination, bench::DestinationServer::kEchoes);
    const std::uint16_t port = echoes.Port();
    constexpr int kFlatOut = 5000, kPaced = 300;
    for (double perSecond : {0.0, 100.0}) {
      const int count = perSecond > 0 ? kPaced : kFlatOut;
      Delays direct = RequestReplies(count, perSecond, bound(port));
      Delays ours = RequestReplies(count, perSecond, through(port));
      Delays redsocks;
      if (haveRedsocks) redsocks = RequestReplies(count, perSecond, bound(port, kRedsocksMark), redsocksPid);
      if (perSecond > 0)
        std::printf("64-byte request and reply on one connection, %d at %.0f a second (us)\n", count, perSecond);
      else
        std::printf("64-byte request and reply on one connection, %d flat out (us)\n", count);
      PrintDelays(direct, ours, redsocks,
                  perSecond > 0 ? "ours adds / redsocks adds" : "ours adds / redsocks adds (goal <= 1.2)");
    }
  }

  if (runs("datagrams")) {
    peers::UdpEcho echo(kDestination);
    BYTE echoAddress[nfapi::kSocketAddressSize];
    testaddress::IPv4(echoAddress, kDestination, echo.Port());
    const std::string payload(64, 'u');
    bench::Socks5UdpClient client;
    double straight = 0;
    if (client.Associate("127.0.0.1", dante.Port()))
      straight = DatagramRate([&] { return client.Send(kDestination, echo.Port(), payload.data(), payload.size()); },
                              [&](int ms) { return client.Receive(ms) == static_cast<long>(payload.size()); });
    CountingHandler handler;
    UdpProxy::UDPProxy udp;
    double ourDatagrams = 0;
    constexpr ULONGLONG kEndpoint = 1;
    auto sendThroughProxy = [&] {
      return udp.SendDatagram(kEndpoint, payload.data(), static_cast<int>(payload.size()), echoAddress,
                              sizeof(sockaddr_in));
    };
    if (udp.StartProxy(&handler, socks, sizeof(sockaddr_in), nullptr, nullptr) && udp.CreateAssociation(kEndpoint) &&
        sendThroughProxy() && handler.TakeOne(5000))
      ourDatagrams = DatagramRate(sendThroughProxy, [&](int ms) { return handler.TakeOne(ms); });
    udp.StopProxy();
    std::printf("UDP datagrams per second (64 bytes, echoed, up to 8 in flight)\n");
    PrintRate("SOCKS5 UDP client straight to dante", straight);
    PrintRate("UDPProxy + dante", ourDatagrams);
    PrintRatio("ours / straight client", ourDatagrams, straight);
  }

  companionProxy.StopProxy();
  proxy.StopProxy();
  return 0;
}
