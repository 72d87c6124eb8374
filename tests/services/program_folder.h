// A program folder of one test for the service clients: the child program, aes.dll and a
// Config/service.ini with the program folder's key pair and the test's time limits. Runs one
// request of the child against a backend stand-in and hands back its events and final state.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support.h"

namespace servicestest {

struct ChildRun {
  int exitCode = -1;
  std::vector<nlohmann::json> events;  // in delivery order
  nlohmann::json state;                // CApp after the run
  std::string errors;                  // the child's standard error: the kit's log among it
};

class ProgramFolder {
 public:
  // limits: extra lines of [service], such as "LowSpeedTimeSeconds=1".
  explicit ProgramFolder(const std::vector<std::string>& limits = {});
  const std::string& Path() const { return folder_.Path(); }
  std::string operator/(const std::string& name) const { return folder_ / name; }

  // sys.ini's section [config] with these lines.
  void WriteSettings(const std::vector<std::string>& lines) const;
  // The child's command and arguments; it waits for `events` result events.
  ChildRun Run(const std::vector<std::string>& command, int events, const std::string& baseUrl,
               const std::vector<std::string>& environment = {}) const;

 private:
  testsupport::TempFolder folder_{"parvo-services"};
};

}  // namespace servicestest
