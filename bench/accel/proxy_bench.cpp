// The local proxies against the peers a Linux user would otherwise pick, in one run and in a
// network namespace of the benchmark's own, with the destination at 198.18.0.1:
//   TCP bulk (one stream and four): direct; LocalTCPProxy + dante; redsocks + the same dante
//   (iptables redirect); LocalTCPProxy + vozoviri.exe; connections per second direct, through
//   LocalTCPProxy + dante and through redsocks + dante; UDP datagrams per second
//   through UDPProxy + dante against a SOCKS5 UDP client straight to dante.
// Each figure is printed beside its baselines, with the ratios.
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LocalTCPProxy.h"
#include "UDPProxy.h"
#include "bench_peers.h"
#include "companion_fixture.h"
#include "socket_addresses.h"
#include "socks_peers.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kDestination = "198.18.0.1";
constexpr int kRedsocksMark = 1;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// MiB/s of `streams` downloads at once, the best of three rounds.
double Bulk(int streams, std::uint64_t bytesEach, const bench::ClientOptions& options) {
  double best = 0;
  for (int round = 0; round < 3; ++round) {
    std::vector<long long> got(streams, 0);
    auto start = Clock::now();
    std::vector<std::thread> clients;
    for (int i = 0; i < streams; ++i) clients.emplace_back([&, i] { got[i] = bench::Download(options); });
    for (auto& client : clients) client.join();
    double elapsed = Seconds(start);
    for (long long bytes : got)
      if (bytes != static_cast<long long>(bytesEach)) return 0;
    best = std::max(best, streams * bytesEach / elapsed / (1 << 20));
  }
  return best;
}

// Connections per second, one after another: connect, 16 bytes each way, close.
double ConnectionRate(int count, const bench::ClientOptions& options) {
  auto start = Clock::now();
  for (int i = 0; i < count; ++i)
    if (!bench::SmallExchange(options)) return 0;
  return count / Seconds(start);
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

bool StartRedsocks(std::unique_ptr<testsupport::ChildProcess>& redsocks, testsupport::TempFolder& folder,
                   std::uint16_t socksPort, std::uint16_t& port) {
  port = testsupport::FreeTcpPort();
  std::string config = folder / "redsocks.conf";
  testsupport::WriteFile(config, "base { log_debug = off; log_info = off; log = stderr; daemon = off; "
                                 "redirector = iptables; }\n"
                                 "redsocks { local_ip = 127.0.0.1; local_port = " + std::to_string(port) +
                                     "; ip = 127.0.0.1; port = " + std::to_string(socksPort) + "; type = socks5; }\n");
  // Only the benchmark's own marked sockets are redirected, never dante's connections upstream.
  auto rule = testsupport::Run({"iptables", "-t", "nat", "-A", "OUTPUT", "-p", "tcp", "-d", kDestination, "-m",
                                "mark", "--mark", std::to_string(kRedsocksMark), "-j", "REDIRECT", "--to-ports",
                                std::to_string(port)},
                               folder.Path());
  if (rule.exitCode != 0) {
    std::fprintf(stderr, "iptables: %s\n", rule.errors.c_str());
    return false;
  }
  redsocks = std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{"redsocks", "-c", config},
                                                         folder.Path());
  return redsocks->Started() && bench::WaitForListening(port);
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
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
  if (!proxy.StartProxy(htons(proxyPort))) {
    std::fprintf(stderr, "the TCP proxy did not start\n");
    return 1;
  }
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

  constexpr std::uint64_t kBulkBytes = 256ull << 20;
  bench::DestinationServer bulk(kDestination, kBulkBytes), small(kDestination, 0);
  // The game's connection as the controller would have redirected it to the proxy.
  auto redirected = [](TcpProxy::LocalTCPProxy& to, std::uint16_t listening, std::uint16_t port) {
    return bench::ClientOptions{"127.0.0.1", listening, [&to, port](std::uint16_t localPort) {
                                  to.SaveOriginalConnInfo(testaddress::Record(localPort, kDestination, port));
                                }};
  };
  auto through = [&](std::uint16_t port) { return redirected(proxy, proxyPort, port); };
  bench::ClientOptions direct{kDestination, bulk.Port(), nullptr}, directSmall{kDestination, small.Port(), nullptr};
  bench::ClientOptions viaRedsocks{kDestination, bulk.Port(), nullptr, kRedsocksMark};
  bench::ClientOptions viaRedsocksSmall{kDestination, small.Port(), nullptr, kRedsocksMark};

  for (int streams : {1, 4}) {
    std::uint64_t each = kBulkBytes / static_cast<std::uint64_t>(streams);
    bench::DestinationServer sender(kDestination, each);
    bench::ClientOptions d{kDestination, sender.Port(), nullptr}, r{kDestination, sender.Port(), nullptr, kRedsocksMark};
    double directRate = Bulk(streams, each, d);
    double ours = Bulk(streams, each, through(sender.Port()));
    double theirs = haveRedsocks ? Bulk(streams, each, r) : 0;
    double ourCompanion =
        haveCompanion ? Bulk(streams, each, redirected(companionProxy, companionProxyPort, sender.Port())) : 0;
    std::printf("TCP bulk, %d stream%s, %llu MiB in all (MiB/s)\n", streams, streams > 1 ? "s" : "",
                static_cast<unsigned long long>(kBulkBytes >> 20));
    PrintRate("direct", directRate);
    PrintRate("LocalTCPProxy + dante", ours);
    PrintRate("redsocks + dante", theirs);
    PrintRate("LocalTCPProxy + vozoviri.exe", ourCompanion);
    PrintRatio("ours / redsocks (goal >= 1.0)", ours, theirs);
    PrintRatio("ours / direct", ours, directRate);
    PrintRatio("LocalTCPProxy + vozoviri.exe / direct", ourCompanion, directRate);
  }

  constexpr int kConnections = 1000;
  double directConnections = ConnectionRate(kConnections, directSmall);
  double ourConnections = ConnectionRate(kConnections, through(small.Port()));
  double theirConnections = haveRedsocks ? ConnectionRate(kConnections, viaRedsocksSmall) : 0;
  std::printf("Connections per second (connect, 16 bytes each way, close)\n");
  PrintRate("direct", directConnections);
  PrintRate("LocalTCPProxy + dante", ourConnections);
  PrintRate("redsocks + dante", theirConnections);
  PrintRatio("ours / redsocks (goal >= 1.0)", ourConnections, theirConnections);
  PrintRatio("ours / direct", ourConnections, directConnections);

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

  companionProxy.StopProxy();
  proxy.StopProxy();
  return 0;
}
