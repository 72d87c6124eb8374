// A tab control: its "page" children, of which the selected one is shown. Changing the
// selection fires the selection-changing event (a handler may cancel) and the changed event.
#pragma once

#include "SWindow.h"

namespace SOUI {

class STabPage : public SWindow {
  SOUI_CLASS_NAME(STabPage, SWindow, u"page")
};

class STabCtrl : public SWindow {
  SOUI_CLASS_NAME(STabCtrl, SWindow, u"tabctrl")
 public:
  STabCtrl();
  int GetCurSel() const { return cur_; }
  // FALSE for an index out of range, the page already shown, or a cancelled change.
  BOOL SetCurSel(int index);
  int GetItemCount() const;
  STabPage* GetItem(int index) const;

  HRESULT SetAttribute(const std::u16string& name, const std::u16string& value, BOOL loading = FALSE) override;

 protected:
  BOOL ProcessSwndMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  void ShowCurrentPage();
  int cur_ = 0;
};

}  // namespace SOUI
