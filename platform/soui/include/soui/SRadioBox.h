// A radio button: checking it unchecks the radio buttons beside it (the same parent), so of
// several created checked the last one stays checked. A click checks it and fires its command.
#pragma once

#include "SCheckMark.h"
#include "SWindow.h"

namespace SOUI {

class SRadioBox : public SWindow {
  SOUI_CLASS_NAME(SRadioBox, SWindow, u"radio")
 public:
  void SetCheck(BOOL checked) override;

 protected:
  // Without a skin: a drawn mark at the left, the text beside it.
  void DrawContent(IRenderTarget* target, const CRect& rect) override { DrawCheckMark(target, *this, rect, true); }
  void OnClick() override {
    SetCheck(TRUE);
    FireCommand();
  }
};

}  // namespace SOUI
