/*
 * Maps SIGINT and SIGTERM onto console control handlers. The signal handler only writes the signal
 * number into a pipe. A detached thread reads it and calls the registered handlers outside the
 * signal, newest first.
 */
#include "win32/console.h"
#include "win32/thread_priority.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::mutex g_lock;
std::vector<PHANDLER_ROUTINE> g_handlers;  // oldest first
int g_signals[2] = {-1, -1};              // the signal handler writes the signal number

void OnSignal(int signal) {
  // errno is saved and restored so the interrupted code never sees an error left by the write.
  int saved = errno;
  unsigned char number = static_cast<unsigned char>(signal);
  ssize_t ignored = write(g_signals[1], &number, 1);
  (void)ignored;
  errno = saved;
}

void Deliver(int signal) {
  std::vector<PHANDLER_ROUTINE> handlers;
  {
    std::lock_guard lock(g_lock);
    // Copied so the handlers run without g_lock held, and may themselves add or remove handlers.
    handlers = g_handlers;
  }
  DWORD type = signal == SIGINT ? CTRL_C_EVENT : CTRL_CLOSE_EVENT;
  // A handler returning TRUE ends delivery. When none does, the default action is restored and the
  // signal raised again, which ends the process.
  for (auto it = handlers.rbegin(); it != handlers.rend(); ++it)
    if ((*it)(type)) return;
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void Watch() {
  for (;;) {
    unsigned char number;
    ssize_t n = read(g_signals[0], &number, 1);
    if (n == 1) Deliver(number);
    else if (n < 0 && errno == EINTR) continue;
    else return;
  }
}

// Once per process: the pipe, the thread that reads it, and the signal handlers.
bool StartWatching() {
  if (g_signals[0] >= 0) return true;
  if (pipe2(g_signals, O_CLOEXEC) != 0) return false;
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGINT, &action, nullptr) != 0 || sigaction(SIGTERM, &action, nullptr) != 0) return false;
  win32::StartNormalThread(Watch).detach();
  return true;
}

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
  std::lock_guard lock(g_lock);
  if (!handler) return FALSE;
  if (!add) {
    auto found = std::find(g_handlers.rbegin(), g_handlers.rend(), handler);
    if (found == g_handlers.rend()) return FALSE;
    // std::next(found).base() is the forward iterator to the same element, so when a handler was
    // added twice only its most recent copy is removed.
    g_handlers.erase(std::next(found).base());
    return TRUE;
  }
  if (!StartWatching()) return FALSE;
  g_handlers.push_back(handler);
  return TRUE;
}
