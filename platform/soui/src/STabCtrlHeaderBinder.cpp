/*
 * Ties header windows to pages of a tab control: a command on a bound header selects its page, and
 * each selection change checks the new page's header and unchecks the old one's. The destructor
 * removes every subscription it made, so the tab and every bound header must still exist when the
 * binder is destroyed.
 */
#include "soui/STabCtrlHeaderBinder.h"

namespace SOUI {

STabCtrlHeaderBinder::STabCtrlHeaderBinder(STabCtrl* tab) : tab_(tab) {
  if (tab_) tab_->subscribeEvent(&STabCtrlHeaderBinder::OnTabChanged, this);
}

STabCtrlHeaderBinder::~STabCtrlHeaderBinder() {
  if (!tab_) return;
  tab_->GetEventSet()->unsubscribeEvent(EventTabSelChanged::EventID, Subscriber(&STabCtrlHeaderBinder::OnTabChanged, this));
  for (auto& [header, page] : pages_)
    header->GetEventSet()->unsubscribeEvent(EventCmd::EventID, Subscriber(&STabCtrlHeaderBinder::OnHeaderCommand, this));
}

void STabCtrlHeaderBinder::Bind(SWindow* header, int page) {
  if (!header || !tab_) return;
  // Binding a header again replaces its page.
  pages_[header] = page;
  header->subscribeEvent(&STabCtrlHeaderBinder::OnHeaderCommand, this);
}

bool STabCtrlHeaderBinder::OnHeaderCommand(EventCmd* args) {
  if (!Active()) return false;
  auto found = pages_.find(static_cast<SWindow*>(args->sender));
  // SetCurSel ignores the current or an out-of-range page; on a real change its changed event
  // reaches OnTabChanged.
  if (found != pages_.end()) tab_->SetCurSel(found->second);
  return false;
}

bool STabCtrlHeaderBinder::OnTabChanged(EventTabSelChanged* args) {
  if (!Active()) return false;
  for (auto& [header, page] : pages_) {
    // Both tests run for every header, so several headers bound to one page all follow it.
    if (page == args->uNewSel) header->SetCheck(TRUE);
    if (page == args->uOldSel) header->SetCheck(FALSE);
  }
  return false;
}

}  // namespace SOUI
