// A check box: a click toggles it, then fires its command event.
#pragma once

#include "SCheckMark.h"
#include "SWindow.h"

namespace SOUI {

class SCheckBox : public SWindow {
  SOUI_CLASS_NAME(SCheckBox, SWindow, u"check")
 public:
  bool IsFocusable() const override { return true; }
  CRect GetFocusMarkRect() override { return CheckLabelFrame(*this, GetContentRect()); }

 protected:
  // Without a skin: a drawn mark at the left, the text beside it.
  void DrawContent(IRenderTarget* target, const CRect& rect) override { DrawCheckMark(target, *this, rect, false); }
  void OnClick() override {
    SetCheck(!IsChecked());
    FireCommand();
  }
};

}  // namespace SOUI
