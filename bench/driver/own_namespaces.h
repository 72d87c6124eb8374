// The driver benchmarks run the acceleration session for real, with its fixed ports and a
// destination host of their own: each runs itself again in a PID and network namespace of its
// own, from a copy of the program folder, with the destination's address on that namespace's
// loopback.
//
//   int main() {
//     if (!bench::InsideOwnNamespaces()) return bench::RunAgainInOwnNamespaces(PARVO_DIST_DIR, "198.18.0.1", {"tap_client"});
//     ...
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace bench {

// How long a bench waits for a run it starts. A bench's runs take minutes on a busy machine, far
// longer than the tests' bound allows; this one only keeps a bench whose chain hangs from
// waiting for good.
constexpr std::chrono::minutes kBenchPatience{20};

// True in the run that RunAgainInOwnNamespaces started.
bool InsideOwnNamespaces();

// Copies `programFolder`, this executable and the named programs beside it into a temporary
// folder and runs the copy there in namespaces of its own, with `address`/32 on loopback; prints
// what it printed and returns its exit code.
int RunAgainInOwnNamespaces(const std::string& programFolder, const std::string& address,
                            const std::vector<std::string>& besideThisProgram);

}  // namespace bench
