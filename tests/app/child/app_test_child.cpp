// The program that the crash-handler, process and trace-log tests run in folders of their own:
//   crash-main | crash-worker | crash-abort | crash-overflow | crash-replaced
//   find-kill NAME      FindProcessByName, then KillProcessById on what it found
//   trace               writes the trace-log lines the tests look for, first from four threads
//   save-settings K V   loads sys.ini of the working folder, sets K to V, saves: "saved=0|1"
#include <sys/mman.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "CINIConfig.h"
#include "CrashHandler.h"
#include "ProcessUtils.h"
#include "TraceLog.h"

namespace {

// A write to a page that nothing may touch: a real access violation at a known address.
void Fault() {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  std::printf("fault-address=%p\n", page);
  std::fflush(stdout);
  *static_cast<volatile int*>(page) = 1;
}

DWORD WINAPI FaultingThread(LPVOID) {
  Fault();
  return 0;
}

int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  return depth < 0 ? 0 : Recurse(depth + 1) + frame[0];
}

LONG WINAPI OtherFilter(EXCEPTION_POINTERS*) {
  std::printf("other filter ran\n");
  std::fflush(stdout);
  std::_Exit(0);
}

int Crash(const std::string& mode) {
  if (!InstallCrashHandler()) {
    std::printf("install failed\n");
    return 2;
  }
  if (mode == "crash-main") {
    Fault();
  } else if (mode == "crash-worker") {
    HANDLE thread = CreateThread(nullptr, 0, FaultingThread, nullptr, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
  } else if (mode == "crash-abort") {
    std::abort();
  } else if (mode == "crash-overflow") {
    std::printf("%d\n", Recurse(1));
  } else if (mode == "crash-replaced") {
    LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(OtherFilter);
    std::printf("replaced-returned=%s\n", previous ? "filter" : "null");
    Fault();
  }
  std::printf("still running\n");
  return 3;
}

int FindKill(const std::string& name) {
  DWORD id = 0;
  if (!FindProcessByName(id, name.c_str())) {
    std::printf("not-found\n");
    return 0;
  }
  std::printf("found=%lu killed=%d\n", static_cast<unsigned long>(id), KillProcessById(id) ? 1 : 0);
  return 0;
}

int Trace() {
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([] { CTraceLog::GetInstance()->Trace(TRACE_INFO, "游戏下载图片%d 个", 20); });
  for (auto& thread : threads) thread.join();
  CTraceLog* log = CTraceLog::GetInstance();
  log->Trace(TRACE_CALL, "call %s", "a");
  log->Trace(TRACE_DEBUG, "debug %s", "b");
  log->Trace(TRACE_WARNING, "warning %s", "c");
  log->Trace(TRACE_ERROR, "error %s", "d");
  log->Trace(TRACE_FATAL, "fatal %s", "e");
  log->Trace(static_cast<eTraceLogLevel>(50), "below the threshold");
  log->Trace(static_cast<eTraceLogLevel>(600), "no such level");
  log->Trace(TRACE_INFO, "%s", std::string(2000, 'x').c_str());
  return 0;
}

int SaveSettings(const char* key, const char* value) {
  CINIConfig config;
  config.Load();
  config.Set(key, value);
  std::printf("saved=%d\n", config.Save() ? 1 : 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode.rfind("crash-", 0) == 0) return Crash(mode);
  if (mode == "find-kill" && argc > 2) return FindKill(argv[2]);
  if (mode == "trace") return Trace();
  if (mode == "save-settings" && argc > 3) return SaveSettings(argv[2], argv[3]);
  std::fprintf(stderr, "usage: app_test_child crash-main|crash-worker|crash-abort|crash-overflow|crash-replaced|"
                       "find-kill NAME|trace|save-settings KEY VALUE\n");
  return 2;
}
