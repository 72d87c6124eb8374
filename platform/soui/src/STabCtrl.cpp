/*
 * A tab control whose pages are its STabPage children, counted in child order with other child
 * kinds skipped; cur_ holds the selected page index. SetCurSel lets handlers of the changing event
 * cancel, then shows only the new page, repaints and fires the changed event. The curSel attribute
 * and WM_CREATE only reapply visibility, with no events.
 */
#include "soui/STabCtrl.h"

namespace SOUI {

STabCtrl::STabCtrl() {
  GetEventSet()->addEvent(EventTabSelChanging::EventID, EventTabSelChanging::GetClassName());
  GetEventSet()->addEvent(EventTabSelChanged::EventID, EventTabSelChanged::GetClassName());
}

int STabCtrl::GetItemCount() const {
  int count = 0;
  for (SWindow* child : GetChildren())
    if (child->IsClass(STabPage::GetClassName())) ++count;
  return count;
}

STabPage* STabCtrl::GetItem(int index) const {
  for (SWindow* child : GetChildren())
    if (child->IsClass(STabPage::GetClassName()) && index-- == 0) return static_cast<STabPage*>(child);
  return nullptr;
}

void STabCtrl::ShowCurrentPage() {
  for (int i = 0, count = GetItemCount(); i < count; ++i) GetItem(i)->SetVisible(i == cur_ ? TRUE : FALSE);
}

BOOL STabCtrl::SetCurSel(int index) {
  // Reselecting the current page returns FALSE and fires no events.
  if (index < 0 || index >= GetItemCount() || index == cur_) return FALSE;
  SStackEvent<EventTabSelChanging> changing(this);
  changing.uOldSel = cur_;
  changing.uNewSel = index;
  FireEvent(changing);
  // A handler that sets bCancel leaves the selection and the page visibility unchanged.
  if (changing.bCancel) return FALSE;
  int old = cur_;
  cur_ = index;
  ShowCurrentPage();
  Invalidate();
  // Fired after visibility and repaint, so handlers already see the new page shown.
  SStackEvent<EventTabSelChanged> changed(this);
  changed.uOldSel = old;
  changed.uNewSel = index;
  FireEvent(changed);
  return TRUE;
}

HRESULT STabCtrl::SetAttribute(const std::u16string& name, const std::u16string& value, BOOL loading) {
  if (name != u"curSel") return SWindow::SetAttribute(name, value, loading);
  // Stored directly, firing neither event; the shown page follows cur_ at once.
  cur_ = StrToInt(value);
  ShowCurrentPage();
  return S_OK;
}

BOOL STabCtrl::ProcessSwndMessage(UINT message, WPARAM, LPARAM, LRESULT& result) {
  // The pages exist once the window is created; only the selected one is shown.
  if (message == WM_CREATE) ShowCurrentPage();
  // FALSE for every message, so this claims none of them.
  return FALSE;
}

}  // namespace SOUI
