/*
 * Samples context switches and CPU seconds, through getrusage for this process or /proc for
 * another. operator- gives the difference that CostMeter reports, and the two formatters divide it
 * by a unit count for printing or for benchmark counters.
 */
#include "process_cost.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace bench {
namespace {

double Seconds(const timeval& value) { return value.tv_sec + value.tv_usec / 1e6; }

// voluntary_ctxt_switches + nonvoluntary_ctxt_switches of one /proc status file.
std::uint64_t SwitchesInStatus(const std::string& path) {
  std::ifstream status(path);
  std::uint64_t total = 0;
  for (std::string line; std::getline(status, line);) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    if (key == "voluntary_ctxt_switches" || key == "nonvoluntary_ctxt_switches") {
      // stoull skips the whitespace after the colon, as in "\t42".
      total += std::stoull(line.substr(colon + 1));
    }
  }
  return total;
}

// utime + stime of /proc/PID/stat, fields 14 and 15, after the command's closing parenthesis.
double CpuSecondsInStat(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // rfind, because the command name may itself hold ')' or spaces; the state field begins two
  // characters after the last one.
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // The first token after ") " is field 3, so counting starts there and stops at field 15.
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) utime = std::stoull(field);
    if (index == 15) {
      stime = std::stoull(field);
      break;
    }
  }
  // Ticks become seconds: 250 ticks at 100 per second give 2.5 s.
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

ProcessCost operator-(const ProcessCost& after, const ProcessCost& before) {
  return {after.contextSwitches - before.contextSwitches, after.cpuSeconds - before.cpuSeconds};
}

ProcessCost SampleProcessCost(pid_t pid) {
  // getrusage also counts threads that have ended.
  if (pid == 0 || pid == getpid()) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {static_cast<std::uint64_t>(usage.ru_nvcsw + usage.ru_nivcsw),
            Seconds(usage.ru_utime) + Seconds(usage.ru_stime)};
  }
  ProcessCost cost;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* dir = opendir(tasks.c_str())) {
    while (dirent* entry = readdir(dir)) {
      // Skips "." and "..".
      if (entry->d_name[0] == '.') continue;
      cost.contextSwitches += SwitchesInStatus(tasks + "/" + entry->d_name + "/status");
    }
    closedir(dir);
  }
  cost.cpuSeconds = CpuSecondsInStat(pid);
  return cost;
}

std::string CostPerUnit(const ProcessCost& spent, double units, const std::string& unit) {
  // Zero or negative units give a text instead of a division.
  if (units <= 0) return "no " + unit + " measured";
  char text[160];
  std::snprintf(text, sizeof text, "%.1f context switches and %.1f us CPU per %s",
                static_cast<double>(spent.contextSwitches) / units, spent.cpuSeconds * 1e6 / units,
                unit.c_str());
  return text;
}

void ReportCostPerUnit(benchmark::State& state, const ProcessCost& spent, double units,
                       const std::string& unit, const std::string& prefix) {
  // No counters are added when there is nothing to divide by.
  if (units <= 0) return;
  state.counters[prefix + "ctxsw/" + unit] = static_cast<double>(spent.contextSwitches) / units;
  state.counters[prefix + "cpu_us/" + unit] = spent.cpuSeconds * 1e6 / units;
}

}  // namespace bench
