#include "StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "TraceLog.h"

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM};
// Written by the destructor in place of a signal number: the watcher ends.
constexpr unsigned char kEndWatching = 0;

// The handler may only do what is safe inside a signal: count, write one byte, re-raise.
int g_pipe[2] = {-1, -1};
std::atomic<int> g_received{0};

void OnStopSignal(int signal) {
  if (g_received.fetch_add(1) > 0) {
    // The second one: the process ends at once, as if nothing had handled it.
    ::signal(signal, SIG_DFL);
    raise(signal);
    return;
  }
  int saved = errno;
  unsigned char number = static_cast<unsigned char>(signal);
  ssize_t ignored = write(g_pipe[1], &number, 1);
  (void)ignored;
  errno = saved;
}

void SetDisposition(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kStopSignals) sigaction(signal, &action, nullptr);
}

}  // namespace

CStopSignals::CStopSignals(std::function<void(int)> onStop)
    : onStop_(std::move(onStop)), queue_(std::make_unique<SOUI::SUiThreadQueue>()) {
  if (pipe2(g_pipe, O_CLOEXEC) != 0) {
    CTraceLog::GetInstance()->Trace(TRACE_WARNING, "stop signals: no pipe (%s): SIGINT and SIGTERM end the run at once",
                                    std::strerror(errno));
    return;
  }
  g_received = 0;
  watcher_ = std::thread([this] { Watch(); });
  SetDisposition(OnStopSignal);
}

CStopSignals::~CStopSignals() {
  if (!watcher_.joinable()) return;
  SetDisposition(SIG_DFL);
  ssize_t ignored = write(g_pipe[1], &kEndWatching, 1);
  (void)ignored;
  watcher_.join();
  queue_.reset();
  close(g_pipe[0]);
  close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

void CStopSignals::Watch() {
  for (;;) {
    unsigned char number = kEndWatching;
    ssize_t got = read(g_pipe[0], &number, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1 || number == kEndWatching) return;
    int signal = number;
    CTraceLog::GetInstance()->Trace(TRACE_INFO, "stop signal %s: the run ends in order (a second one ends it at once)",
                                    sigabbrev_np(signal));
    queue_->Post([this, signal] {
      requested_ = true;
      onStop_(signal);
    });
  }
}
