/*
 * Wraps a CMainDlg as a start-up window: Host exposes the dialog, StopBeforeRunEnds is passed on
 * to it, GetResult is always 0, and CreateMainWindow makes one on the heap.
 */
#include "CMainDlg.h"
#include "StartupParts.h"

namespace {

class CMainWindow : public IStartupWindow {
 public:
  SOUI::SHostWnd& Host() override { return window_; }
  // The main window delivers nothing to start-up.
  int GetResult() override { return 0; }
  void StopBeforeRunEnds() override { window_.StopBeforeRunEnds(); }

 private:
  CMainDlg window_;
};

}  // namespace

std::unique_ptr<IStartupWindow> CreateMainWindow() { return std::make_unique<CMainWindow>(); }
