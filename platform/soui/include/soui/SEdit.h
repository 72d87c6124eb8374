// An edit control: takes the keyboard focus when clicked and the typed characters; every change
// of its text (typed or set) sends the edit notification EN_CHANGE. "cueText" and "cueColor"
// are the hint shown while it is empty.
#pragma once

#include "SWindow.h"

namespace SOUI {

class SEdit : public SWindow {
  SOUI_CLASS_NAME(SEdit, SWindow, u"edit")
 public:
  SEdit();
  void SetWindowText(const std::u16string& text) override;
  bool IsFocusable() const override { return true; }

 protected:
  BOOL ProcessSwndMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  // The text (or the cue text while empty), and the caret after the text while it has the focus.
  void DrawContent(IRenderTarget* target, const CRect& rect) override;
};

}  // namespace SOUI
