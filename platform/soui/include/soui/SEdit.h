// An edit control: takes the keyboard focus when clicked and the typed characters; every change
// of its text (typed or set) sends the edit notification EN_CHANGE. "cueText" and "cueColor"
// are the hint shown while it is empty; "password" shows bullets and keeps the text off the
// clipboard.
// A caret and a selection: the arrows, Home and End move the caret (with Shift they select), a
// press puts the caret under the mouse and a drag selects, a double click selects the word;
// Backspace and Delete take the selection or one character, typing replaces the selection;
// Ctrl+A selects everything, Ctrl+C, Ctrl+X and Ctrl+V copy, cut and paste through the clipboard.
#pragma once

#include "SWindow.h"

namespace SOUI {

class SEdit : public SWindow {
  SOUI_CLASS_NAME(SEdit, SWindow, u"edit")
 public:
  SEdit();
  // Puts the caret after the new text.
  void SetWindowText(const std::u16string& text) override;
  bool IsFocusable() const override { return true; }
  bool TakesText() const override { return true; }

  // The selection as UTF-16 positions, start <= end (both the caret's when nothing is selected).
  void GetSel(int& start, int& end) const;
  // Selects from `anchor` to `caret` (the caret's end is where it blinks), clamped to the text.
  void SetSel(int anchor, int caret);
  int GetCaretPos() const { return caret_; }
  // Replaces the selection with the text, as typing or pasting does.
  void ReplaceSel(const std::u16string& text);

 protected:
  BOOL ProcessSwndMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  // The text (or the cue text while empty) scrolled so the caret shows; while it has the
  // focus, the selection behind the text and the caret.
  void DrawContent(IRenderTarget* target, const CRect& rect) override;

 private:
  BOOL OnKeyDown(WPARAM key);
  void OnCharacter(char16_t c);
  void OnMouse(UINT message, WPARAM wParam, LONG x);
  // The text with bullets for a password edit: what is drawn and measured.
  std::u16string Shown() const;
  // The pixel offset of a position from the text's start.
  LONG OffsetOf(IRenderTarget* measure, int position) const;
  // The left edge the text is drawn from, after alignment and scrolling.
  LONG TextLeft(IRenderTarget* measure, const CRect& rect);
  // The position nearest to a point of the control.
  int PositionAt(LONG x);
  void MoveCaret(int position, bool extend);
  // Sets the text with the caret at `caret` and tells the listeners.
  void ApplyText(const std::u16string& text, int caret);
  void Copy();

  int caret_ = 0;
  int anchor_ = 0;
  LONG scroll_ = 0;  // pixels of the text scrolled out at the left
  bool selecting_ = false;
};

}  // namespace SOUI
