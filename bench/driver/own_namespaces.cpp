/*
 * Runs the benchmark a second time inside namespaces of its own. It copies the program folder into
 * a temporary folder, then puts the running executable and the named programs beside that copy.
 * unshare then starts the copy in new network and PID namespaces with the marker variable set to
 * 1, and InsideOwnNamespaces reads that marker so the second run measures instead of starting
 * over. The child's output and exit code are passed back through this process.
 */
#include "own_namespaces.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>

#include "test_support.h"

namespace bench {

namespace {

namespace fs = std::filesystem;
constexpr const char* kInside = "PARVO_DRIVER_BENCH_INSIDE";

}  // namespace

bool InsideOwnNamespaces() {
  const char* inside = std::getenv(kInside);
  return inside && std::string(inside) == "1";
}

int RunAgainInOwnNamespaces(const std::string& programFolder, const std::string& address,
                            const std::vector<std::string>& besideThisProgram) {
  // /proc/self/exe names the binary actually running, whatever path or name it was started by.
  fs::path self = fs::read_symlink("/proc/self/exe");
  testsupport::TempFolder folder("parvo-driver-bench");
  std::string copy = folder / "program";
  fs::copy(programFolder, copy, fs::copy_options::recursive);
  std::string own = copy + "/" + self.filename().string();
  testsupport::CopyExecutable(self.string(), own);
  for (const std::string& name : besideThisProgram) fs::copy_file(self.parent_path() / name, copy + "/" + name);
  // The shell brings loopback up and adds the address before exec replaces the shell with the
  // copy. The second "sh" fills $0, so "$@" holds only the copy's path. With -f and --mount-proc,
  // /proc inside shows the new PID namespace.
  auto result = testsupport::Run({"unshare", "-n", "-p", "-f", "--mount-proc", "sh", "-c",
                                  "ip link set lo up && ip addr add " + address + "/32 dev lo && exec \"$@\"", "sh", own},
                                 folder.Path(), {std::string(kInside) + "=1"}, kBenchPatience);
  std::fputs(result.output.c_str(), stdout);
  std::fputs(result.errors.c_str(), stderr);
  return result.exitCode;
}

}  // namespace bench
