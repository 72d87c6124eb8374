#pragma once
// The cost a process pays for a piece of work, read before and after it: context switches
// (voluntary and not) and CPU time (user and system), of all its threads.
#include <sys/types.h>

#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

namespace bench {

struct ProcessCost {
  std::uint64_t contextSwitches = 0;
  double cpuSeconds = 0;
};

ProcessCost operator-(const ProcessCost& after, const ProcessCost& before);

// What the process has spent so far. pid 0 is this process (getrusage, threads that ended
// included); another process is read from /proc (its live threads' switches, all its CPU time).
// A process that cannot be read costs nothing.
ProcessCost SampleProcessCost(pid_t pid = 0);

// Measures what one process spends from its construction on.
class CostMeter {
 public:
  explicit CostMeter(pid_t pid = 0) : pid_(pid), start_(SampleProcessCost(pid)) {}
  ProcessCost Spent() const { return SampleProcessCost(pid_) - start_; }
  void Restart() { start_ = SampleProcessCost(pid_); }

 private:
  pid_t pid_;
  ProcessCost start_;
};

// "12.5 context switches and 40.2 us CPU per MiB", for a bench's printed summary.
std::string CostPerUnit(const ProcessCost& spent, double units, const std::string& unit);

// The same as two counters of a benchmark ("<prefix>ctxsw/<unit>", "<prefix>cpu_us/<unit>").
void ReportCostPerUnit(benchmark::State& state, const ProcessCost& spent, double units,
                       const std::string& unit, const std::string& prefix = "");

}  // namespace bench
