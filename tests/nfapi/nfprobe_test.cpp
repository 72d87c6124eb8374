// nfprobe as people run it: a separate process against kestrixd, in the test's system root.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>

#include "client_fixture.h"
#include "driver_record.h"
#include "program_rules.h"

// Passed to posix_spawn so nfprobe inherits the test's environment.
extern char** environ;

namespace nfapi_test {
namespace {

// nfprobe with its standard output on a pipe.
class Probe {
 public:
  // argv points into the moved-in vector, which outlives the spawn. The pipe is O_CLOEXEC so no
  // child keeps the read end, and dup2 puts the write end on nfprobe's standard output. If pipe2
  // fails, pid_ and out_ stay -1.
  explicit Probe(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), std::string(PARVO_DIST_DIR) + "/nfprobe");
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end, so read sees end-of-file once nfprobe exits.
    close(out[1]);
    out_ = out[0];
  }
  // Kills and reaps a probe that Wait did not already collect, so a failed assertion leaves no
  // process behind.
  ~Probe() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  // The next line of its output; "" when none comes in time.
  std::string Line(int timeoutMs = 30000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (buffer_.find('\n') == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd readable{out_, POLLIN, 0};
      if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) != 1) return "";
      char chunk[4096];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    std::string line = buffer_.substr(0, buffer_.find('\n'));
    buffer_.erase(0, line.size() + 1);
    return line;
  }
  void Signal(int signal) { kill(pid_, signal); }
  // Its exit code, or -1 when it did not end by itself in time.
  int Wait() {
    int status = 0;
    if (!WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(30))) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

using NfprobeRun = ClientTest;

TEST_F(NfprobeRun, FiltersRedirectsEchoesAndStopsOnASignal) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* remoteAfter;
    int signal;
  } cases[] = {
      {"redirecting, SIGTERM", {"--redirect", "127.0.0.1:9999", "run"}, "127.0.0.1:9999", SIGTERM},
      {"named, not redirecting, SIGINT", {"--name", "kestrix", "run"}, "198.18.0.1:443", SIGINT},
  };
  // Records are cleared per case and ports advance, so each WaitRecord sees only this case's
  // connections.
  int port = 20000;
  for (const Case& c : cases) {
    Control({{"cmd", "records"}, {"clear", true}});
    Probe probe(c.arguments);
    ASSERT_EQ(probe.Line(), "ready") << c.name;
    // Two rules at the tail of the driver's list, which outlives its clients.
    Json rules = Control({{"cmd", "rules"}})["rules"];
    nfapi::FilterRule tcp = OutboundRule(6, 2, 0x10), udp = OutboundRule(17, 2, 0x2);
    ASSERT_GE(rules.size(), 2u);
    // The last two rules are compared as the hex of the expected rule structures.
    EXPECT_EQ(Json({rules[rules.size() - 2], rules.back()}), Json({ToHex(&tcp, sizeof tcp), ToHex(&udp, sizeof udp)}))
        << c.name;

    Json answer = Control({{"cmd", "tcp-connect"}, {"pid", 3}, {"local", "10.0.0.2:" + std::to_string(port++)},
                           {"remote", "198.18.0.1:443"}});
    // The remote address the driver reports after the connect: the redirect target, or unchanged
    // without --redirect.
    EXPECT_EQ(answer["remote"], c.remoteAfter) << c.name << answer.dump();

    ULONGLONG udpId = Control({{"cmd", "udp-send"}, {"pid", 3}, {"local", "10.0.0.2:" + std::to_string(port++)},
                               {"remote", "198.18.0.1:53"}, {"data", "c0ffee"}, {"options", "0102"}})["id"];
    Json datagram = WaitRecord(nfapi::kUdpSend, udpId);
    // Compared byte for byte; the record ends with the options and payload as sent.
    EXPECT_EQ(datagram["hex"], "02000035c6120001" + std::string(40, '0') + "00000000" "02000000" "0102" "c0ffee")
        << c.name;

    ULONGLONG tcpId = Control({{"cmd", "tcp-established"}, {"pid", 3},
                               {"local", "10.0.0.2:" + std::to_string(port++)}, {"remote", "198.18.0.1:80"}})["id"];
    Control({{"cmd", "tcp-data"}, {"id", tcpId}, {"data", "48454c4c4f"}});
    EXPECT_EQ(WaitRecord(nfapi::kTcpReceive, tcpId)["hex"], "48454c4c4f") << c.name;

    // The probe must print "stopped", exit 0, and leave the driver with no client.
    probe.Signal(c.signal);
    EXPECT_EQ(probe.Line(), "stopped") << c.name;
    EXPECT_EQ(probe.Wait(), 0) << c.name;
    EXPECT_FALSE(Control({{"cmd", "status"}})["client"]) << c.name;
  }
}

TEST_F(NfprobeRun, PathPrintsAProcessImageInDriveLetterForm) {
  char self[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  // Expected: this test's own executable path from /proc/self/exe, prefixed with "C:" and with
  // every slash turned into a backslash.
  std::string expected = std::string("C:") + self;
  for (auto& c : expected)
    if (c == '/') c = '\\';
  Probe probe({"path", std::to_string(getpid())});
  EXPECT_EQ(probe.Line(), expected);
  EXPECT_EQ(probe.Wait(), 0);
}

TEST(Nfprobe, AFailedInitialisationPrintsTheResultAndExitsWithOne) {
  kestrixd_test::TempSystemRoot root;  // no driver running and no driver file to start one
  Probe probe({"run"});
  // "-1" is Initialize's result as printed, and the exit code is 1.
  EXPECT_EQ(probe.Line(), "-1");
  EXPECT_EQ(probe.Wait(), 1);
  Probe usage({"--redirect", "nowhere", "run"});
  // An unusable redirect address ends with exit code 2; no output line is read.
  EXPECT_EQ(usage.Wait(), 2);
}

}  // namespace
}  // namespace nfapi_test
