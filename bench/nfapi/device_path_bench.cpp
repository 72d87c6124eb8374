// A connect request's round trip through kestrixd and the client (the driver's record 19 out,
// the handler's answer in), and the answers one inbound thread gives per second, beside a bare
// device round trip (an I/O control that does nothing) and a bare SOCK_SEQPACKET ping-pong.
//
// The connect requests are asked for on kestrixd's control socket, so the control socket's own
// round trip (a request it refuses at once) is measured too and taken off the connect's.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <windows.h>

#include "kestrixd_fixture.h"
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

  // True when the reply says ok; anyReply: when there is a reply at all.
  bool Ask(const std::string& line, bool anyReply = false) {
    if (fd_ < 0 || send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return false;
    for (;;) {
      auto end = pending_.find('\n');
      if (end != std::string::npos) {
        bool ok = anyReply || pending_.find("\"ok\":true") < end;
        pending_.erase(0, end + 1);
        return ok;
      }
      char chunk[4096];
      ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      pending_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string pending_;
};

// A request kestrixd refuses at once: the control socket's round trip and nothing else.
const std::string kNothing = json{{"cmd", "nothing"}}.dump() + "\n";
const std::string kConnect =
    json{{"cmd", "tcp-connect"}, {"pid", 7}, {"local", "10.0.0.2:40000"}, {"remote", "198.18.0.1:443"}}.dump() + "\n";

// Answers every connect request as it came.
class Answering final : public nfapi::NF_EventHandler {
 public:
  void ThreadStart() override {}
  void ThreadEnd() override {}
  void TcpConnectRequest(ULONGLONG, nfapi::TcpConnInfo*) override {}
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
};

// The client started with one inbound thread and a rule that makes every TCP connect a request.
class Client {
 public:
  Client() {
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

void BM_SeqpacketPingPong(benchmark::State& state) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return state.SkipWithError("socketpair");
  std::thread echo([fd = pair[1]] {
    char message[8];
    for (ssize_t n; (n = recv(fd, message, sizeof message, 0)) > 0;) send(fd, message, static_cast<size_t>(n), MSG_NOSIGNAL);
  });
  char message[8] = {};
  for (auto _ : state) {
    if (send(pair[0], message, sizeof message, MSG_NOSIGNAL) != 8 || recv(pair[0], message, sizeof message, 0) != 8) {
      state.SkipWithError("ping-pong failed");
      break;
    }
  }
  shutdown(pair[0], SHUT_RDWR);
  echo.join();
  close(pair[0]);
  close(pair[1]);
  state.SetItemsProcessed(state.iterations());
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
  for (auto _ : state) {
    if (send(pair[0], message, sizeof message, MSG_NOSIGNAL) != 8 || recv(pair[0], message, sizeof message, 0) != 8) {
      state.SkipWithError("ping-pong failed");
      break;
    }
  }
  close(pair[0]);
  waitpid(child, nullptr, 0);
  state.SetItemsProcessed(state.iterations());
}

void BM_DeviceRoundTrip(benchmark::State& state) {
  HANDLE device = CreateFileA(Driver().DevicePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  if (device == INVALID_HANDLE_VALUE) return state.SkipWithError("the device does not open");
  std::uint32_t word = 0;
  for (auto _ : state) {
    DWORD bytes = 0;
    if (!DeviceIoControl(device, 0x2201A8, &word, sizeof word, nullptr, 0, &bytes, nullptr)) {
      state.SkipWithError("I/O control failed");
      break;
    }
  }
  CloseHandle(device);
  ControlLine control;
  control.Ask(json{{"cmd", "ioctls"}, {"clear", true}}.dump() + "\n");
  state.SetItemsProcessed(state.iterations());
}

void BM_ControlRoundTrip(benchmark::State& state) {
  ControlLine control;
  for (auto _ : state)
    if (!control.Ask(kNothing, true)) {
      state.SkipWithError("no reply");
      break;
    }
  state.SetItemsProcessed(state.iterations());
}

void BM_ConnectRoundTrip(benchmark::State& state) {
  Client client;
  if (!client.Ok()) return state.SkipWithError("the client does not start");
  ControlLine control;
  for (auto _ : state)
    if (!control.Ask(kConnect)) {
      state.SkipWithError("connect request unanswered");
      break;
    }
  state.SetItemsProcessed(state.iterations());
}

// Many requests in flight at once, each on its own control connection: the answers per second.
void BM_ConnectAnswers(benchmark::State& state) {
  Client client;
  if (!client.Ok()) return state.SkipWithError("the client does not start");
  const int askers = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < askers; ++i)
      threads.emplace_back([&] {
        ControlLine control;
        for (int n = 0; n < 200; ++n)
          if (!control.Ask(kConnect)) failed = true;
      });
    for (auto& thread : threads) thread.join();
    if (failed) {
      state.SkipWithError("connect request unanswered");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * askers * 200);
}

BENCHMARK(BM_SeqpacketPingPong)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_SeqpacketPingPongAcrossProcesses)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_DeviceRoundTrip)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_ControlRoundTrip)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_ConnectRoundTrip)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_ConnectAnswers)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

// Keeps each run's figures to print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      std::string name = run.benchmark_name();
      name = name.substr(0, name.find('/'));
      times_[name] = run.real_accumulated_time / static_cast<double>(run.iterations);
      auto items = run.counters.find("items_per_second");
      if (items != run.counters.end()) rates_[name] = items->second;
    }
  }
  void PrintRatios() const {
    auto time = [&](const char* name) { return times_.count(name) ? times_.at(name) * 1e6 : 0.0; };
    auto rate = [&](const char* name) { return rates_.count(name) ? double(rates_.at(name)) : 0.0; };
    double pingPong = time("BM_SeqpacketPingPong"), device = time("BM_DeviceRoundTrip");
    double control = time("BM_ControlRoundTrip"), connect = time("BM_ConnectRoundTrip") - control;
    if (pingPong <= 0) return;
    std::printf("bare seqpacket ping-pong: %.1f us, %.0f per second\n", pingPong, 1e6 / pingPong);
    double across = time("BM_SeqpacketPingPongAcrossProcesses");
    std::printf("bare seqpacket ping-pong across processes: %.1f us, ratio to the ping-pong %.2f\n", across,
                across / pingPong);
    std::printf("bare device round trip: %.1f us, ratio to the ping-pong %.2f\n", device, device / pingPong);
    std::printf("connect round trip (control round trip of %.1f us taken off): %.1f us, ratio to the ping-pong "
                "%.2f (goal at most 3), to the ping-pong across processes %.2f\n",
                control, connect, connect / pingPong, across > 0 ? connect / across : 0.0);
    double answers = rate("BM_ConnectAnswers");
    std::printf("answers per second, one inbound thread: %.0f, ratio to the ping-pongs per second %.2f "
                "(goal at least 0.33)\n",
                answers, answers * pingPong / 1e6);
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, double> rates_;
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
