// SIGINT (Ctrl-C) and SIGTERM end the run in order, whatever window is open. They reach the
// program as console control events; the first one has the UI thread call `onStop`, which ends
// the message loops (and stops first what must end through its own path), so that start-up's
// shutdown runs; a second one ends the process at once, for a shutdown that does not finish.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "soui/SUiThreadQueue.h"
#include "win32/types.h"

class CStopSignals {
 public:
  // UI thread, before the program's other threads start. One instance at a time.
  explicit CStopSignals(std::function<void(int signal)> onStop);
  // UI thread: the signals end the process again.
  ~CStopSignals();
  CStopSignals(const CStopSignals&) = delete;
  CStopSignals& operator=(const CStopSignals&) = delete;

  // UI thread: true once `onStop` has run.
  bool Requested() const { return requested_; }

 private:
  // The layer's control-handler thread: hands the first event to the UI thread.
  static BOOL OnControlEvent(DWORD type);

  std::function<void(int)> onStop_;
  std::unique_ptr<SOUI::SUiThreadQueue> queue_;
  bool watching_ = false;
  bool requested_ = false;  // UI thread
};
