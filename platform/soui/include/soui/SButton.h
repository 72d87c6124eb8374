// A push button: a click fires its command event.
#pragma once

#include "SWindow.h"

namespace SOUI {

class SButton : public SWindow {
  SOUI_CLASS_NAME(SButton, SWindow, u"button")
 public:
  // One with neither text nor picture shows nothing to focus (a status line made of a button).
  bool IsFocusable() const override { return !GetWindowText().empty() || !GetAttribute(u"skin").empty(); }

 protected:
  void OnClick() override { FireCommand(); }
  // A button's text sits in its middle unless the layout aligns it.
  UINT GetTextFormat() const override {
    UINT format = SWindow::GetTextFormat();
    return GetAttribute(u"align").empty() ? format | DT_CENTER : format;
  }
};

}  // namespace SOUI
