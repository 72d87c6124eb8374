// The connection tap in one run, in a PID and network namespace of the benchmark's own with the
// destination at 198.18.0.1 and the acceleration session (the stand-ins for real) running from a
// copy of the program folder:
//   connections per second of a small client: straight; under the tap without kestrixd; under
//   the tap with the session, as a program the client is asked about and lets go direct, and as
//   the game (through the local TCP proxy and the companion);
//   TCP bulk: straight; under the tap with the session as a program let go direct, where the
//   tap is in every read; and through the whole chain (tap + proxy + companion).
// Each figure is printed beside its baseline, with the ratio, and with what the session's
// process (this one, where the destination's servers run too) spent per connection or per MiB.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "CConnect.h"
#include "bench_peers.h"
#include "own_namespaces.h"
#include "process_cost.h"
#include "session_rig.h"
#include "test_support.h"

namespace {

constexpr const char* kDestination = "198.18.0.1";
constexpr int kConnections = 1000;

// A figure of one run of the client, and what this process spent meanwhile: the session's, with
// its proxy, and the destination's servers, which alone make the cost of the straight runs.
struct Measured {
  double figure = 0;
  bench::ProcessCost spent;
};

Measured Figure(sessiontest::SessionRig& rig, std::vector<std::string> argv, bool tapped) {
  if (tapped) argv.insert(argv.begin(), sessiontest::ProgramFolder() + "/kestrix-run");
  bench::CostMeter meter;
  auto result = testsupport::Run(argv, rig.temp.Path(), {}, bench::kBenchPatience);
  return {result.exitCode == 0 ? std::atof(result.output.c_str()) : 0, meter.Spent()};
}

// Bulk runs are short and vary: one to warm up, then the best of three.
Measured BestOfThree(sessiontest::SessionRig& rig, const std::vector<std::string>& argv, bool tapped) {
  Figure(rig, argv, tapped);
  Measured best;
  for (int round = 0; round < 3; ++round) {
    Measured run = Figure(rig, argv, tapped);
    if (run.figure == 0) return run;
    if (run.figure > best.figure) best = run;
  }
  return best;
}

void Print(const char* what, const Measured& measured, double baseline, double units, const char* unit) {
  if (measured.figure > 0)
    std::printf("  %-40s %10.1f", what, measured.figure);
  else
    std::printf("  %-40s %10s", what, "failed");
  if (measured.figure > 0 && baseline > 0 && measured.figure != baseline)
    std::printf("   ratio %.2f", measured.figure / baseline);
  std::printf("   session process: %s\n", bench::CostPerUnit(measured.spent, units, unit).c_str());
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (!bench::InsideOwnNamespaces()) return bench::RunAgainInOwnNamespaces(PARVO_DIST_DIR, kDestination, {"tap_client"});

  sessiontest::SessionRig rig("tap_client");
  std::string client = sessiontest::ProgramFolder() + "/tap_client";
  std::string otherClient = sessiontest::ProgramFolder() + "/other_client";
  std::filesystem::copy_file(client, otherClient);  // the same client, not the game
  constexpr std::uint64_t kBulkBytes = 128ull << 20;
  bench::DestinationServer small(kDestination, 0), bulk(kDestination, kBulkBytes);
  std::vector<std::string> connections = {client, "connections", std::to_string(kConnections), kDestination,
                                          std::to_string(small.Port())};
  std::vector<std::string> download = {client, "download", kDestination, std::to_string(bulk.Port())};

  Measured straight = Figure(rig, connections, false);
  Measured noDriver = Figure(rig, connections, true);
  Measured straightBulk = BestOfThree(rig, download, false);
  auto session = std::make_unique<CConnect>();
  session->RequestConnect();
  if (!rig.WaitForResults(1) || rig.results[0].first != 0) {
    std::fprintf(stderr, "the session did not start\n");
    return 1;
  }
  Measured accelerated = Figure(rig, connections, true);
  connections[0] = otherClient;
  Measured askedOnly = Figure(rig, connections, true);
  download[0] = connections[0];
  Measured askedOnlyBulk = BestOfThree(rig, download, true);
  download[0] = client;
  Measured acceleratedBulk = BestOfThree(rig, download, true);
  session->RequestStop();
  rig.WaitForResults(2);

  const double mebibytes = static_cast<double>(kBulkBytes >> 20);
  std::printf("Connections per second (connect, 16 bytes each way, close; %d in a row)\n", kConnections);
  Print("straight", straight, straight.figure, kConnections, "connection");
  Print("under the tap, no kestrixd", noDriver, straight.figure, kConnections, "connection");
  Print("under the tap, session: asked, direct", askedOnly, straight.figure, kConnections, "connection");
  Print("under the tap, session: proxy + companion", accelerated, straight.figure, kConnections, "connection");
  std::printf("TCP bulk, %llu MiB, best of three after a warm-up run (MiB/s)\n",
              static_cast<unsigned long long>(kBulkBytes >> 20));
  Print("straight", straightBulk, straightBulk.figure, mebibytes, "MiB");
  Print("under the tap, session: asked, direct", askedOnlyBulk, straightBulk.figure, mebibytes, "MiB");
  Print("tap + proxy + companion", acceleratedBulk, straightBulk.figure, mebibytes, "MiB");
  return 0;
}
