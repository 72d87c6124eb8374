// Echo through an IOCPService server (the proxies' path: the layer's reactor, completion port
// and service thread) against a plain blocking-socket echo server, in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "blocking_echo_server.h"
#include "echo_server.h"
#include "loopback_peer.h"

namespace {

// Each round trip writes one chunk and reads it back; a chunk fits in the socket buffers, so
// the client needs no second thread.
template <class Server>
void EchoRoundTrips(benchmark::State& state, Server& server) {
  const size_t chunk = static_cast<size_t>(state.range(0));
  loopback::Peer peer = loopback::Peer::Connect(loopback::kFamilyInet, server.Port());
  if (!peer.ok()) {
    state.SkipWithError("connect failed");
    return;
  }
  std::vector<char> out(chunk, 'x'), in(chunk);
  for (auto _ : state) {
    if (!peer.SendAll(out.data(), chunk) || !peer.ReceiveExact(in.data(), chunk)) {
      state.SkipWithError("echo failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk * 2));
}

void BM_EchoIOCPService(benchmark::State& state) {
  EchoServer server;
  if (!server.Start(AF_INET)) return state.SkipWithError("server did not start");
  EchoRoundTrips(state, server);
}

void BM_EchoBlockingBaseline(benchmark::State& state) {
  BlockingEchoServer server;
  if (!server.Start()) return state.SkipWithError("server did not start");
  EchoRoundTrips(state, server);
}

BENCHMARK(BM_EchoIOCPService)->Arg(64)->Arg(64 << 10)->UseRealTime();
BENCHMARK(BM_EchoBlockingBaseline)->Arg(64)->Arg(64 << 10)->UseRealTime();

// Keeps each run's time per round trip, to print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (!run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
  }

  void PrintRatios() const {
    for (const char* size : {"64", "65536"}) {
      auto iocp = times_.find(std::string("BM_EchoIOCPService/") + size + "/real_time");
      auto base = times_.find(std::string("BM_EchoBlockingBaseline/") + size + "/real_time");
      if (iocp == times_.end() || base == times_.end()) continue;
      std::printf("echo of %s bytes: IOCPService / blocking baseline time ratio %.2f\n", size,
                  iocp->second / base->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
