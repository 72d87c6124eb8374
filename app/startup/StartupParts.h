// The objects of the later subsystems that start-up creates and destroys: the API client, the
// icon downloader, the loading window and the main window. Each comes from a function of its
// own file in parts/, so that start-up itself includes none of those subsystems' headers and
// reads as the order of the run.
#pragma once

#include <memory>

namespace SOUI {
class SHostWnd;
}

// A singleton start-up owns: made in its place in the order, deleted in its place at shutdown
// (a subsystem's file wraps its class in a class derived from this one).
class CStartupObject {
 public:
  virtual ~CStartupObject() = default;
};

// A window start-up runs a message loop for.
class IStartupWindow {
 public:
  virtual ~IStartupWindow() = default;
  virtual SOUI::SHostWnd& Host() = 0;
  // The loading window's result: 0 when the main window is to be opened.
  virtual int GetResult() = 0;
  // UI thread: the run is being ended from outside (SIGINT, SIGTERM) while this window's loop
  // runs. What must end through its own path is stopped here (the main window: a running
  // acceleration session); the loop then ends without asking the window, so no close refusal
  // applies.
  virtual void StopBeforeRunEnds() {}
};

// `Curl`, the API client.
std::unique_ptr<CStartupObject> CreateApiClient();
// `CDownload`, the icon downloader.
std::unique_ptr<CStartupObject> CreateIconDownloader();
// `CTransitions`, constructed but not created.
std::unique_ptr<IStartupWindow> CreateLoadingWindow();
// `CMainDlg`, constructed but not created.
std::unique_ptr<IStartupWindow> CreateMainWindow();
