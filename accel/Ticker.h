// A thread that calls a function at a fixed interval until it is stopped: for what a proxy must
// do when no completion comes to do it (an accept paused for want of descriptors, a set-up past
// its deadline). Stopped -> running -> stopped, and it can run again. Destruction stops it.
#pragma once

#include <windows.h>

#include <functional>

#include "EventHolder.h"
#include "HandleHolder.h"

class Ticker {
 public:
  Ticker() = default;
  ~Ticker() { Stop(); }
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

  // Calls tick on the ticker's own thread every interval milliseconds; false when already
  // running or when the thread cannot be started.
  bool Start(DWORD interval, std::function<void()> tick);
  // Ends the thread after the tick it may be running, and waits for it. Nothing to do when the
  // ticker does not run. Never called from a tick.
  void Stop();

 private:
  static DWORD WINAPI TickerThread(LPVOID self);

  DWORD m_interval = 0;
  std::function<void()> m_tick;
  EventHolder m_stopEvent;
  HandleHolder m_thread;
};
