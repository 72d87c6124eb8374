// Echo through an IOCPService server (the proxies' path: the layer's sockets, completion port
// and service thread) against a plain blocking-socket echo server, in the same run and in a
// network namespace of the benchmark's own: MB/s of round trips on one connection, and
// connections per second (connect, one 64-byte round trip, the peer's end of stream, the
// server's close). Beside each figure, what the process spent per unit of work.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "bench_peers.h"
#include "blocking_echo_server.h"
#include "echo_server.h"
#include "loopback_peer.h"
#include "process_cost.h"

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
  bench::CostMeter meter;
  for (auto _ : state) {
    if (!peer.SendAll(out.data(), chunk) || !peer.ReceiveExact(in.data(), chunk)) {
      state.SkipWithError("echo failed");
      return;
    }
  }
  bench::ReportCostPerUnit(state, meter.Spent(), static_cast<double>(state.iterations()), "round_trip");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk * 2));
}

// Each iteration is one whole connection; the server's close ends it.
template <class Server>
void EchoConnections(benchmark::State& state, Server& server) {
  char out[64] = {}, in[64];
  bench::CostMeter meter;
  for (auto _ : state) {
    loopback::Peer peer = loopback::Peer::Connect(loopback::kFamilyInet, server.Port());
    std::string rest;
    if (!peer.ok() || !peer.SendAll(out, sizeof out) || !peer.ReceiveExact(in, sizeof in)) {
      state.SkipWithError("echo failed");
      return;
    }
    peer.ShutdownSend();
    if (!peer.ReceiveToEnd(rest) || !rest.empty()) {
      state.SkipWithError("the server did not close the connection");
      return;
    }
  }
  bench::ReportCostPerUnit(state, meter.Spent(), static_cast<double>(state.iterations()), "connection");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

template <class Server, bool kConnections>
void BM_Echo(benchmark::State& state) {
  Server server;
  bool started;
  if constexpr (std::is_same_v<Server, EchoServer>)
    started = server.Start(AF_INET);
  else
    started = server.Start();
  if (!started) return state.SkipWithError("server did not start");
  if constexpr (kConnections)
    EchoConnections(state, server);
  else
    EchoRoundTrips(state, server);
}

void BM_EchoIOCPService(benchmark::State& state) { BM_Echo<EchoServer, false>(state); }
void BM_EchoBlockingBaseline(benchmark::State& state) { BM_Echo<BlockingEchoServer, false>(state); }
void BM_ConnectionsIOCPService(benchmark::State& state) { BM_Echo<EchoServer, true>(state); }
void BM_ConnectionsBlockingBaseline(benchmark::State& state) { BM_Echo<BlockingEchoServer, true>(state); }

// Each side twice, in turn, so that neither runs first and cold alone.
BENCHMARK(BM_EchoBlockingBaseline)->Arg(64)->Arg(64 << 10)->UseRealTime();
BENCHMARK(BM_EchoIOCPService)->Arg(64)->Arg(64 << 10)->UseRealTime();
BENCHMARK(BM_ConnectionsBlockingBaseline)->UseRealTime();
BENCHMARK(BM_ConnectionsIOCPService)->UseRealTime();
BENCHMARK(BM_EchoBlockingBaseline)->Arg(64)->Arg(64 << 10)->UseRealTime();
BENCHMARK(BM_EchoIOCPService)->Arg(64)->Arg(64 << 10)->UseRealTime();
BENCHMARK(BM_ConnectionsBlockingBaseline)->UseRealTime();
BENCHMARK(BM_ConnectionsIOCPService)->UseRealTime();

// Keeps each run's best time per unit, to print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      double& best = times_[run.benchmark_name()];
      double time = run.GetAdjustedRealTime();
      if (best == 0 || time < best) best = time;
    }
  }

  void PrintRatios() const {
    const char* figures[][3] = {{"echo of 64 bytes", "BM_EchoIOCPService/64", "BM_EchoBlockingBaseline/64"},
                                {"echo of 65536 bytes", "BM_EchoIOCPService/65536", "BM_EchoBlockingBaseline/65536"},
                                {"connections", "BM_ConnectionsIOCPService", "BM_ConnectionsBlockingBaseline"}};
    for (auto& figure : figures) {
      auto iocp = times_.find(std::string(figure[1]) + "/real_time");
      auto base = times_.find(std::string(figure[2]) + "/real_time");
      if (iocp == times_.end() || base == times_.end()) continue;
      std::printf("%s: IOCPService / blocking baseline, rate ratio %.2f (goal >= 1.0)\n", figure[0],
                  base->second / iocp->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  if (!bench::EnterNetworkNamespace()) {
    std::fprintf(stderr, "the benchmark needs a network namespace of its own (run it as root)\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
