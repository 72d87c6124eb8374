// The tab-type control: a row of radio-button tabs made at run time inside the descendant "con"
// of its inner layout "tabtype_control". A click on a tab fires EventTabtypeControl from the
// control with the tab's id. Layouts place it as the element "tabtypecontrol".
#pragma once

#include <string>

#include "soui/SWindow.h"

namespace SOUI {

class EventTabtypeControl : public TplEventArgs<EventTabtypeControl> {
  SOUI_EVENT_NAME(10000400, u"on_tabtype_constrol")
 public:
  using TplEventArgs::TplEventArgs;
  int tabId = 0;
};

class StabtypeControl : public SWindow {
  SOUI_CLASS_NAME(StabtypeControl, SWindow, u"tabtypecontrol")
 public:
  StabtypeControl();
  ~StabtypeControl() override = default;

  // Adds a tab whose radio has the id and, as its name, the id in decimal; the tip is also its
  // text. Nothing happens without a "con".
  void AddTab(int id, const std::u16string& tip, bool checked);
  // Builds the children from the inner layout again: S_OK, or E_FAIL when the layout is missing
  // or has no element "tabtypecontrol".
  HRESULT ReloadLayout();
  // The command of every tab.
  bool OnTabClick(EventArgs* args);

 protected:
  BOOL ProcessSwndMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
};

}  // namespace SOUI
