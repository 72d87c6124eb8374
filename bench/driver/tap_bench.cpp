// The connection tap in one run, in a PID and network namespace of the benchmark's own with the
// destination at 198.18.0.1 and the acceleration session (the stand-ins for real) running from a
// copy of the program folder:
//   connections per second of a small client: straight; under the tap without kestrixd; under
//   the tap with the session, as a program the client is asked about and lets go direct, and as
//   the game (through the local TCP proxy and the companion);
//   TCP bulk: straight; under the tap with the session as a program let go direct, where the
//   tap is in every read; and through the whole chain (tap + proxy + companion).
// Each figure is printed beside its baseline, with the ratio.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "CConnect.h"
#include "bench_peers.h"
#include "session_rig.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
constexpr const char* kInside = "PARVO_TAP_BENCH_INSIDE";
constexpr const char* kDestination = "198.18.0.1";
constexpr int kConnections = 1000;

// The benchmark again, from a copy of the program folder, in namespaces of its own.
int RunInside() {
  testsupport::TempFolder folder("parvo-tap-bench");
  std::string copy = folder / "program";
  fs::copy(PARVO_DIST_DIR, copy, fs::copy_options::recursive);
  std::string self = copy + "/tap_bench";
  testsupport::CopyExecutable(fs::read_symlink("/proc/self/exe").string(), self);
  fs::copy_file(fs::read_symlink("/proc/self/exe").parent_path() / "tap_client", copy + "/tap_client");
  fs::copy_file(copy + "/tap_client", copy + "/other_client");  // the same client, not the game
  auto result = testsupport::Run({"unshare", "-n", "-p", "-f", "--mount-proc", "sh", "-c",
                                  "ip link set lo up && ip addr add 198.18.0.1/32 dev lo && exec \"$@\"", "sh", self},
                                 folder.Path(), {std::string(kInside) + "=1"});
  std::fputs(result.output.c_str(), stdout);
  std::fputs(result.errors.c_str(), stderr);
  return result.exitCode;
}

double Figure(sessiontest::SessionRig& rig, std::vector<std::string> argv, bool tapped) {
  if (tapped) argv.insert(argv.begin(), sessiontest::ProgramFolder() + "/kestrix-run");
  auto result = testsupport::Run(argv, rig.temp.Path());
  return result.exitCode == 0 ? std::atof(result.output.c_str()) : 0;
}

void Print(const char* what, double figure, double baseline) {
  if (figure > 0)
    std::printf("  %-40s %10.1f", what, figure);
  else
    std::printf("  %-40s %10s", what, "failed");
  if (figure > 0 && baseline > 0 && figure != baseline) std::printf("   ratio %.2f", figure / baseline);
  std::printf("\n");
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const char* inside = std::getenv(kInside);
  if (!inside || std::string(inside) != "1") return RunInside();

  sessiontest::SessionRig rig("tap_client");
  std::string client = sessiontest::ProgramFolder() + "/tap_client";
  constexpr std::uint64_t kBulkBytes = 128ull << 20;
  bench::DestinationServer small(kDestination, 0), bulk(kDestination, kBulkBytes);
  std::vector<std::string> connections = {client, "connections", std::to_string(kConnections), kDestination,
                                          std::to_string(small.Port())};
  std::vector<std::string> download = {client, "download", kDestination, std::to_string(bulk.Port())};

  double straight = Figure(rig, connections, false);
  double noDriver = Figure(rig, connections, true);
  double straightBulk = Figure(rig, download, false);
  auto session = std::make_unique<CConnect>();
  session->RequestConnect();
  if (!rig.WaitForResults(1) || rig.results[0].first != 0) {
    std::fprintf(stderr, "the session did not start\n");
    return 1;
  }
  double accelerated = Figure(rig, connections, true);
  connections[0] = sessiontest::ProgramFolder() + "/other_client";
  double askedOnly = Figure(rig, connections, true);
  download[0] = connections[0];
  double askedOnlyBulk = Figure(rig, download, true);
  download[0] = client;
  double acceleratedBulk = Figure(rig, download, true);
  session->RequestStop();
  rig.WaitForResults(2);

  std::printf("Connections per second (connect, 16 bytes each way, close; %d in a row)\n", kConnections);
  Print("straight", straight, straight);
  Print("under the tap, no kestrixd", noDriver, straight);
  Print("under the tap, session: asked, direct", askedOnly, straight);
  Print("under the tap, session: proxy + companion", accelerated, straight);
  std::printf("TCP bulk, %llu MiB (MiB/s)\n", static_cast<unsigned long long>(kBulkBytes >> 20));
  Print("straight", straightBulk, straightBulk);
  Print("under the tap, session: asked, direct", askedOnlyBulk, straightBulk);
  Print("tap + proxy + companion", acceleratedBulk, straightBulk);
  return 0;
}
