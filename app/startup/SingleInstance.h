// The single instance of the program: the named mutex that marks it, and the way a second
// start brings the first one's window forward. The instance that holds the mutex listens on
// the mutex's channel while its loading window and then its main window exist and, asked to,
// shows the one that is open and brings it to the foreground on its UI thread.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include <winuser.h>

#include "soui/SUiThreadQueue.h"
#include "win32/instance_channel.h"

extern const WCHAR kSingleInstanceMutexName[];

// A second instance: asks the running one to bring its window forward, waiting a short time at
// most. True when the running one did.
bool ActivateRunningInstance();

class CInstanceActivator {
 public:
  CInstanceActivator() = default;
  CInstanceActivator(const CInstanceActivator&) = delete;
  CInstanceActivator& operator=(const CInstanceActivator&) = delete;
  ~CInstanceActivator() { Stop(); }

  // UI thread: listens for second instances on behalf of the kept window; `name` says which
  // window it is in the trace log.
  bool Start(HWND keptWindow, const char* name);
  // UI thread: a second start brings this window forward from now on.
  void Keep(HWND keptWindow, const char* name);
  // UI thread: no second instance reaches this one afterwards.
  void Stop();

 private:
  // The channel's thread: has the UI thread raise the window; the reply.
  std::string OnRequest(const std::string& request);
  // UI thread.
  bool RaiseKeptWindow();

  HWND keptWindow_ = nullptr;  // UI thread
  const char* keptName_ = "";  // UI thread
  std::unique_ptr<SOUI::SUiThreadQueue> queue_;
  win32::InstanceChannel channel_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
};
