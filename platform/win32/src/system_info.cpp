/*
 * Answers GetSystemInfo and GetNativeSystemInfo the same way, from the host: the page size from
 * sysconf, the processor count from the affinity mask, and a fixed allocation granularity. Tests
 * may pin the processor count and the architecture through the win32test setters, which write
 * atomics that every call reads; ResetSystemInfo restores the host count and AMD64.
 */
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "win32/sysinfo.h"
#include "win32/testing.h"

namespace {
// kUnset marks that no test has pinned the count, so each call reads the affinity mask afresh and
// a changed mask shows at once.
constexpr long kUnset = -1;
std::atomic<long> g_processorCount{kUnset};
std::atomic<WORD> g_architecture{PROCESSOR_ARCHITECTURE_AMD64};

// The processors the process may run on: a process started under an affinity sizes its thread
// pools to it, as on Windows.
long AffinityProcessorCount() {
  cpu_set_t set;
  if (sched_getaffinity(getpid(), sizeof set, &set) == 0) return CPU_COUNT(&set);
  return static_cast<long>(std::thread::hardware_concurrency());
}

void FillSystemInfo(LPSYSTEM_INFO info) {
  std::memset(info, 0, sizeof *info);
  long count = g_processorCount.load();
  if (count == kUnset) count = AffinityProcessorCount();
  info->wProcessorArchitecture = g_architecture.load();
  info->dwPageSize = static_cast<DWORD>(sysconf(_SC_PAGESIZE));
  info->dwNumberOfProcessors = static_cast<DWORD>(count);
  info->dwAllocationGranularity = 65536;
}
}  // namespace

void GetSystemInfo(LPSYSTEM_INFO info) { FillSystemInfo(info); }
void GetNativeSystemInfo(LPSYSTEM_INFO info) { FillSystemInfo(info); }

BOOLEAN Wow64EnableWow64FsRedirection(BOOLEAN) { return TRUE; }

int GetSystemMetrics(int) { return 0; }

namespace win32test {
void SetProcessorCount(DWORD count) { g_processorCount = static_cast<long>(count); }
void SetProcessorArchitecture(WORD architecture) { g_architecture = architecture; }
void ResetSystemInfo() {
  g_processorCount = kUnset;
  g_architecture = PROCESSOR_ARCHITECTURE_AMD64;
}
}  // namespace win32test
