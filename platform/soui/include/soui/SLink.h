// A text link: a click fires its command event.
#pragma once

#include "SWindow.h"

namespace SOUI {

class SLink : public SWindow {
  SOUI_CLASS_NAME(SLink, SWindow, u"link")
 protected:
  void OnClick() override { FireCommand(); }
  // Underlined while the mouse is over it, so it reads as a link.
  void DrawContent(IRenderTarget* target, const CRect& rect) override {
    std::u16string shown = GetShownText();
    if (shown.empty()) return;
    std::u16string font = GetFontText() + (GetDrawState() == kDrawHover ? u",underline:1" : u"");
    target->DrawText(shown, rect, font, GetTextColor(), GetTextFormat());
  }
};

}  // namespace SOUI
