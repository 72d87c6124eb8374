// Keeps header windows (radio buttons) and the pages of a tab control in step: a header's
// command selects its page, and a change of the selection, whoever made it, checks the header
// of the new page and unchecks that of the old one. While the guard returns false neither
// direction follows.
#pragma once

#include <functional>
#include <map>

#include "STabCtrl.h"

namespace SOUI {

class STabCtrlHeaderBinder {
 public:
  explicit STabCtrlHeaderBinder(STabCtrl* tab);
  ~STabCtrlHeaderBinder();
  STabCtrlHeaderBinder(const STabCtrlHeaderBinder&) = delete;
  STabCtrlHeaderBinder& operator=(const STabCtrlHeaderBinder&) = delete;

  void Bind(SWindow* header, int page);
  void SetGuard(std::function<bool()> active) { guard_ = std::move(active); }

 private:
  bool OnHeaderCommand(EventCmd* args);
  bool OnTabChanged(EventTabSelChanged* args);
  bool Active() const { return !guard_ || guard_(); }

  STabCtrl* tab_;
  std::map<SWindow*, int> pages_;
  std::function<bool()> guard_;
};

}  // namespace SOUI
