#include "StopSignals.h"

#include <atomic>
#include <csignal>

#include "app/TraceLog.h"
#include "win32/console.h"

namespace {

// The instance the events go to, null once it is gone; the lock keeps an event that is being
// handed on from meeting an instance being destroyed.
std::mutex g_lock;
CStopSignals* g_instance = nullptr;
std::atomic<int> g_received{0};

}  // namespace

CStopSignals::CStopSignals(std::function<void(int)> onStop)
    : onStop_(std::move(onStop)), queue_(std::make_unique<SOUI::SUiThreadQueue>()) {
  {
    std::lock_guard lock(g_lock);
    g_instance = this;
    g_received = 0;
  }
  watching_ = SetConsoleCtrlHandler(&CStopSignals::OnControlEvent, TRUE) != FALSE;
  if (!watching_)
    CTraceLog::GetInstance()->Trace(TRACE_WARNING, "stop signals cannot be watched: SIGINT and SIGTERM end the run at once");
}

CStopSignals::~CStopSignals() {
  if (watching_) SetConsoleCtrlHandler(&CStopSignals::OnControlEvent, FALSE);
  {
    std::lock_guard lock(g_lock);
    g_instance = nullptr;
  }
  queue_.reset();
}

BOOL CStopSignals::OnControlEvent(DWORD type) {
  // The second one ends the process at once, as if nothing had handled it.
  if (g_received.fetch_add(1) > 0) return FALSE;
  const int signal = type == CTRL_C_EVENT ? SIGINT : SIGTERM;
  std::lock_guard lock(g_lock);
  CStopSignals* instance = g_instance;
  if (!instance) return FALSE;
  CTraceLog::GetInstance()->Trace(TRACE_INFO, "stop signal %s: the run ends in order (a second one ends it at once)",
                                  signal == SIGINT ? "INT" : "TERM");
  instance->queue_->Post([instance, signal] {
    instance->requested_ = true;
    instance->onStop_(signal);
  });
  return TRUE;
}
