// SIGINT (Ctrl-C) and SIGTERM end the run in order, whatever window is open. The first signal
// has the UI thread call `onStop`, which ends the message loops (and stops first what must end
// through its own path), so that start-up's shutdown runs; a second signal ends the process at
// once, for a shutdown that does not finish.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "soui/SUiThreadQueue.h"

class CStopSignals {
 public:
  // UI thread, before the program's other threads start, so that none of them takes the signals
  // unhandled.
  explicit CStopSignals(std::function<void(int signal)> onStop);
  // UI thread: the signals are the system's again.
  ~CStopSignals();
  CStopSignals(const CStopSignals&) = delete;
  CStopSignals& operator=(const CStopSignals&) = delete;

  // UI thread: true once `onStop` has run.
  bool Requested() const { return requested_; }

 private:
  // The watcher thread: from the signal handler's pipe to the UI thread.
  void Watch();

  std::function<void(int)> onStop_;
  std::unique_ptr<SOUI::SUiThreadQueue> queue_;
  std::thread watcher_;
  bool requested_ = false;  // UI thread
};
