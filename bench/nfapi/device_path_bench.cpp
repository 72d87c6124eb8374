// A connect request's round trip through kestrixd and the client (the driver's record 19 out,
// the handler's answer in), and the answers one inbound thread gives per second, beside a bare
// device round trip (an I/O control that does nothing) and a bare SOCK_SEQPACKET ping-pong,
// each with the context switches and CPU time this process (the client's) spends per unit. The
// connect round trip is measured again with every thread of the client's and kestrixd's held on
// one core, where their hand-offs cost least: the reference the free threads are held against.
//
// The connect requests go out as batches that kestrixd issues itself, each as the answer to
// the one before comes in (or `inflight` at a time), and times: its control socket, served on
// the same single thread, stays out of the measure.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <windows.h>

#include "kestrixd_fixture.h"
#include "one_core.h"
#include "process_cost.h"
#include "nfapi/nfapi.h"
#include "win32/posix_ops.h"
#include "win32/system_root.h"

namespace {

using nlohmann::json;

// One kestrixd for the whole run; the benchmarks take turns at its device.
kestrixd_test::Kestrixd& Driver() {
  static kestrixd_test::Kestrixd driver;
  return driver;
}

// A control connection kept open, one request line and one reply line at a time.
class ControlLine {
 public:
  ControlLine()
      : fd_(win32::posix::ConnectUnix(win32::DeviceControlPath(Driver().SystemRoot(), Driver().Name()),
                                      SOCK_STREAM)) {}
  ~ControlLine() {
    if (fd_ >= 0) close(fd_);
  }
  ControlLine(const ControlLine&) = delete;
  ControlLine& operator=(const ControlLine&) = delete;

  // The reply line as JSON; null when none came.
  json Ask(const std::string& line) {
    if (fd_ < 0 || send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return {};
    for (;;) {
      auto end = pending_.find('\n');
      if (end != std::string::npos) {
        json reply = json::parse(pending_.substr(0, end), nullptr, false);
        pending_.erase(0, end + 1);
        return reply.is_discarded() ? json() : reply;
      }
      char chunk[4096];
      ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return {};
      pending_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string pending_;
};

// kestrixd's time for `count` connect requests answered, `inflight` at a time, in seconds; 0
// when one went unanswered.
double ConnectBatch(ControlLine& control, int count, int inflight) {
  json reply = control.Ask(json{{"cmd", "tcp-connect-batch"},
                                {"pid", 7},
                                {"local", "10.0.0.2:40000"},
                                {"remote", "198.18.0.1:443"},
                                {"count", count},
                                {"inflight", inflight}}
                               .dump() +
                           "\n");
  return reply.value("ok", false) ? reply.value("us", 0.0) / 1e6 : 0.0;
}

// Answers every connect request as it came; or first asks the driver for the process's image
// path, as the program's handler does, a request the asking thread waits for.
class Answering final : public nfapi::NF_EventHandler {
 public:
  explicit Answering(bool asksPath) : asksPath_(asksPath) {}
  void ThreadStart() override {}
  void ThreadEnd() override {}
  void TcpConnectRequest(ULONGLONG, nfapi::TcpConnInfo* info) override {
    WCHAR path[512];
    if (asksPath_) nfapi::GetProcessPathById(info->processId, path, 512);
  }
  void TcpConnected(ULONGLONG, nfapi::TcpConnInfo*) override {}
  void TcpClosed(ULONGLONG, nfapi::TcpConnInfo*) override {}
  void TcpReceive(ULONGLONG, const char*, int) override {}
  void TcpSend(ULONGLONG, const char*, int) override {}
  void TcpCanReceive(ULONGLONG) override {}
  void TcpCanSend(ULONGLONG) override {}
  void UdpCreated(ULONGLONG, nfapi::UdpConnInfo*) override {}
  void UdpConnectRequest(ULONGLONG, nfapi::UdpConnRequest*) override {}
  void UdpClosed(ULONGLONG, nfapi::UdpConnInfo*) override {}
  void UdpReceive(ULONGLONG, const unsigned char*, const char*, int, nfapi::UdpOptions*) override {}
  void UdpSend(ULONGLONG, const unsigned char*, const char*, int, nfapi::UdpOptions*) override {}
  void UdpCanReceive(ULONGLONG) override {}
  void UdpCanSend(ULONGLONG) override {}

 private:
  const bool asksPath_;
};

// The client started with one inbound thread and a rule that makes every TCP connect a request.
class Client {
 public:
  explicit Client(bool asksPath = false) : handler_(asksPath) {
    nfapi::SetOptions(1, 0);
    ok_ = nfapi::Initialize(Driver().Name().c_str(), &handler_) == nfapi::kSuccess;
    nfapi::FilterRule rule;
    std::memset(&rule, 0, sizeof rule);
    rule.protocol = 6;
    rule.direction = 2;
    rule.filteringFlags = nfapi::kConnectRequest;
    ok_ = ok_ && nfapi::AddRule(&rule, 0) == nfapi::kSuccess;
  }
  ~Client() { nfapi::Shutdown(); }
  bool Ok() const { return ok_; }

 private:
  Answering handler_;
  bool ok_ = false;
};

// The context switches and CPU time of this process per unit, beside the time per unit.
class Measured {
 public:
  explicit Measured(benchmark::State& state, const char* unit) : state_(state), unit_(unit) {}
  ~Measured() {
    double units = static_cast<double>(units_ ? units_ : state_.iterations());
    bench::ReportCostPerUnit(state_, meter_.Spent(), units, unit_);
    state_.SetItemsProcessed(static_cast<std::int64_t>(units));
  }
  void Add(std::int64_t units) { units_ += units; }

 private:
  benchmark::State& state_;
  const char* unit_;
  bench::CostMeter meter_;
  std::int64_t units_ = 0;
};

void BM_SeqpacketPingPong(benchmark::State& state) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return state.SkipWithError("socketpair");
  std::thread echo([fd = pair[1]] {
    char message[8];
    for (ssize_t n; (n = recv(fd, message, sizeof message, 0)) > 0;) send(fd, message, static_cast<size_t>(n), MSG_NOSIGNAL);
  });
  char message[8] = {};
  {
    Measured measured(state, "round trip");
    for (auto _ : state) {
      if (send(pair[0], message, sizeof message, MSG_NOSIGNAL) != 8 || recv(pair[0], message, sizeof message, 0) != 8) {
        state.SkipWithError("ping-pong failed");
        break;
      }
    }
  }
  shutdown(pair[0], SHUT_RDWR);
  echo.join();
  close(pair[0]);
  close(pair[1]);
}

// The same between two processes, as the client and kestrixd are: the echo runs in a child
// that makes nothing but system calls.
void BM_SeqpacketPingPongAcrossProcesses(benchmark::State& state) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return state.SkipWithError("socketpair");
  pid_t child = fork();
  if (child == 0) {
    close(pair[0]);  // the end of the stream must reach the echo once the parent closes its end
    char message[8];
    for (ssize_t n; (n = recv(pair[1], message, sizeof message, 0)) > 0;)
      send(pair[1], message, static_cast<size_t>(n), MSG_NOSIGNAL);
    _exit(0);
  }
  close(pair[1]);
  char message[8] = {};
  {
    Measured measured(state, "round trip");
    for (auto _ : state) {
      if (send(pair[0], message, sizeof message, MSG_NOSIGNAL) != 8 || recv(pair[0], message, sizeof message, 0) != 8) {
        state.SkipWithError("ping-pong failed");
        break;
      }
    }
  }
  close(pair[0]);
  waitpid(child, nullptr, 0);
}

void BM_DeviceRoundTrip(benchmark::State& state) {
  HANDLE device = CreateFileA(Driver().DevicePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  if (device == INVALID_HANDLE_VALUE) return state.SkipWithError("the device does not open");
  std::uint32_t word = 0;
  {
    Measured measured(state, "round trip");
    for (auto _ : state) {
      DWORD bytes = 0;
      if (!DeviceIoControl(device, 0x2201A8, &word, sizeof word, nullptr, 0, &bytes, nullptr)) {
        state.SkipWithError("I/O control failed");
        break;
      }
    }
  }
  CloseHandle(device);
  ControlLine control;
  control.Ask(json{{"cmd", "ioctls"}, {"clear", true}}.dump() + "\n");
}

// Batches of connect requests, `inflight` at a time: kestrixd's time per request (one at a
// time, the round trip; many, the answers per second).
void RunConnectBatches(benchmark::State& state, bool asksPath, int inflight, int perBatch, bool oneCore = false) {
  Client client(asksPath);
  if (!client.Ok()) return state.SkipWithError("the client does not start");
  std::optional<bench::OneCoreHold> hold;
  if (oneCore) {
    hold.emplace([] {
      std::vector<pid_t> threads = bench::ThreadsOf(), driver = bench::ThreadsOf(Driver().Pid());
      threads.insert(threads.end(), driver.begin(), driver.end());
      return threads;
    });
    if (!hold->Held()) return state.SkipWithError("the threads cannot be held on one core");
  }
  ControlLine control;
  Measured measured(state, "request");
  for (auto _ : state) {
    double seconds = ConnectBatch(control, perBatch, inflight);
    if (seconds <= 0) {
      state.SkipWithError("connect request unanswered");
      break;
    }
    state.SetIterationTime(seconds);
    measured.Add(perBatch);
  }
  if (asksPath) control.Ask(json{{"cmd", "ioctls"}, {"clear", true}}.dump() + "\n");
}

void BM_ConnectRoundTrip(benchmark::State& state) { RunConnectBatches(state, false, 1, 200); }
void BM_ConnectRoundTripOnOneCore(benchmark::State& state) { RunConnectBatches(state, false, 1, 200, true); }
void BM_ConnectRoundTripAskingThePath(benchmark::State& state) { RunConnectBatches(state, true, 1, 200); }
void BM_ConnectAnswers(benchmark::State& state) {
  RunConnectBatches(state, false, static_cast<int>(state.range(0)), 1600);
}

BENCHMARK(BM_SeqpacketPingPong)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_SeqpacketPingPongAcrossProcesses)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_DeviceRoundTrip)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_ConnectRoundTrip)->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_ConnectRoundTripOnOneCore)->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_ConnectRoundTripAskingThePath)->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_ConnectAnswers)->Arg(16)->UseManualTime()->MinTime(0.5);

// Keeps each run's figures to print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      std::string name = run.benchmark_name();
      name = name.substr(0, name.find('/'));
      Figures& figures = figures_[name];
      for (const auto& [key, counter] : run.counters) {
        if (key == "items_per_second") figures.rate = counter;
        if (key.rfind("ctxsw/", 0) == 0) figures.switches = counter;
        if (key.rfind("cpu_us/", 0) == 0) figures.cpuUs = counter;
      }
    }
  }
  void PrintRatios() const {
    auto figures = [&](const char* name) { return figures_.count(name) ? figures_.at(name) : Figures(); };
    Figures pingPong = figures("BM_SeqpacketPingPong");
    if (pingPong.rate <= 0) return;
    auto line = [&](const char* what, const Figures& f, const char* ratioGoal = "", const char* switchesGoal = "") {
      std::printf("%s: %.1f us, %.0f per second, ratio to the ping-pong %.2f%s; %.1f context switches%s and %.1f us "
                  "CPU of the client's process each\n",
                  what, f.rate > 0 ? 1e6 / f.rate : 0.0, f.rate, f.rate > 0 ? pingPong.rate / f.rate : 0.0, ratioGoal,
                  f.switches, switchesGoal, f.cpuUs);
    };
    line("bare seqpacket ping-pong", pingPong);
    line("bare seqpacket ping-pong across processes", figures("BM_SeqpacketPingPongAcrossProcesses"));
    line("bare device round trip", figures("BM_DeviceRoundTrip"));
    Figures connect = figures("BM_ConnectRoundTrip"), oneCore = figures("BM_ConnectRoundTripOnOneCore");
    line("connect round trip", connect, " (goal <= 3)", " (goal <= 6)");
    line("connect round trip, the client's and kestrixd's threads on one core", oneCore);
    if (connect.rate > 0 && oneCore.rate > 0)
      std::printf("connect round trip free / on one core: %.2f\n", oneCore.rate / connect.rate);
    line("connect round trip, the handler asking the process's path", figures("BM_ConnectRoundTripAskingThePath"));
    Figures answers = figures("BM_ConnectAnswers");
    std::printf("answers per second, one inbound thread, 16 in flight: %.0f, ratio to the ping-pongs per second %.2f "
                "(goal >= 0.33); %.1f context switches and %.1f us CPU each\n",
                answers.rate, answers.rate / pingPong.rate, answers.switches, answers.cpuUs);
  }

 private:
  struct Figures {
    double rate = 0;
    double switches = 0;
    double cpuUs = 0;
  };
  std::map<std::string, Figures> figures_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!Driver().Running()) {
    std::fprintf(stderr, "kestrixd did not start\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
