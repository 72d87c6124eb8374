/*
 * A single-line edit in which caret_ and anchor_ are UTF-16 indexes into the window text, and the
 * selection is the span between them. Keys, characters and mouse messages move these indexes, or
 * replace the selection through ReplaceSel and ApplyText, which stores the text and fires
 * EN_CHANGE only when it changed. Drawing and hit testing share TextLeft, which aligns short text
 * and scrolls long text by scroll_ so the caret stays in view. In password mode a bullet is
 * measured and shown for each unit, and copy and cut are refused.
 */
#include "soui/SEdit.h"

#include <algorithm>

#include "SClipboard.h"
#include "soui/SHostWnd.h"

namespace SOUI {
namespace {
// The selection behind the text and the text over it while the edit has the focus.
constexpr COLORREF kSelection = RGBA(0x33, 0x99, 0xFF, 255);
constexpr COLORREF kSelectedText = RGBA(0xFF, 0xFF, 0xFF, 255);

// A low surrogate is the second half of a pair; caret steps and deletions step over it so that a
// pair is never split.
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// What a double click takes together: letters and digits (any script), spaces, or anything else.
int ClassOf(char16_t c) {
  // Class 0 is blanks (space, tab, ideographic space). Class 1 is word characters, where any unit
  // at 0x80 or above counts unless it falls in the listed punctuation ranges; U+3001, for example,
  // is class 2. Class 2 is everything else.
  if (c == u' ' || c == u'\t' || c == u'\u3000') return 0;
  bool word = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' ||
              c >= 0x80;
  bool punctuation = (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF0F) || (c >= 0x2000 && c <= 0x206F);
  return word && !punctuation ? 1 : 2;
}
}  // namespace

SEdit::SEdit() { GetEventSet()->addEvent(EventRENotify::EventID, EventRENotify::GetClassName()); }

void SEdit::SetWindowText(const std::u16string& text) {
  if (text == GetWindowText()) return;
  // Setting the text the edit already holds does nothing: the caret stays and no event fires.
  // Otherwise the caret goes to the end.
  ApplyText(text, static_cast<int>(text.size()));
}

void SEdit::ApplyText(const std::u16string& text, int caret) {
  // The caret is placed first: a listener may set the text again, and its caret stands then.
  caret_ = anchor_ = std::clamp(caret, 0, static_cast<int>(text.size()));
  // Unchanged text only repaints; the caret has still moved, but no EN_CHANGE fires.
  if (text == GetWindowText()) {
    Invalidate();
    return;
  }
  SWindow::SetWindowText(text);
  Invalidate();
  SStackEvent<EventRENotify> notify(this);
  notify.iNotify = EN_CHANGE;
  FireEvent(notify);
}

void SEdit::GetSel(int& start, int& end) const {
  start = std::min(caret_, anchor_);
  end = std::max(caret_, anchor_);
}

void SEdit::SetSel(int anchor, int caret) {
  int length = static_cast<int>(GetWindowText().size());
  anchor_ = std::clamp(anchor, 0, length);
  caret_ = std::clamp(caret, 0, length);
  Invalidate();
}

void SEdit::ReplaceSel(const std::u16string& text) {
  int start, end;
  GetSel(start, end);
  std::u16string content = GetWindowText();
  // GetSel gives start <= end, so the count is never negative. Example: "abcd" with 1..3 selected,
  // replaced by "XYZ", gives "aXYZd" with the caret at 4, after the inserted text.
  content.replace(start, end - start, text);
  ApplyText(content, start + static_cast<int>(text.size()));
}

void SEdit::MoveCaret(int position, bool extend) {
  caret_ = std::clamp(position, 0, static_cast<int>(GetWindowText().size()));
  // Without extend, the selection collapses onto the caret.
  if (!extend) anchor_ = caret_;
  Invalidate();
}

void SEdit::Copy() {
  int start, end;
  GetSel(start, end);
  // An empty selection or a password edit copies nothing, and the clipboard is left as it was.
  if (start == end || GetAttribute(u"password") == u"1") return;
  clipboard::SetText(GetWindowText().substr(start, end - start));
}

BOOL SEdit::ProcessSwndMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // A disabled edit leaves every message unhandled, so the host's default handling applies.
  if (IsDisabled(TRUE)) return FALSE;
  result = 0;
  switch (message) {
    case WM_CHAR:
      OnCharacter(static_cast<char16_t>(wParam));
      return TRUE;
    case WM_KEYDOWN:
      return OnKeyDown(wParam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      OnMouse(message, wParam, GET_X_LPARAM(lParam));
      return FALSE;  // the window's own press, hover and click states still follow
    default:
      return FALSE;
  }
}

void SEdit::OnCharacter(char16_t c) {
  int start, end;
  GetSel(start, end);
  if (c == VK_BACK) {
    // With no selection, backspace first widens the selection one unit to the left, or two when
    // that unit is a low surrogate, then deletes it. Example: caret 5 with a pair at 3..4 gives
    // start 4, then 3, so units 3..5 go. With a selection, only the selection is deleted.
    if (start == end && start > 0) {
      start -= 1;
      if (start > 0 && IsLowSurrogate(GetWindowText()[start])) start -= 1;
      anchor_ = start;
    }
    ReplaceSel(u"");
  } else if (c >= 0x20) {
    ReplaceSel(std::u16string(1, c));
  }
}

BOOL SEdit::OnKeyDown(WPARAM key) {
  // GetKeyState returns a negative value while the key is held.
  bool shift = GetKeyState(VK_SHIFT) < 0, control = GetKeyState(VK_CONTROL) < 0;
  const std::u16string& text = GetWindowText();
  int length = static_cast<int>(text.size());
  int start, end;
  GetSel(start, end);
  switch (key) {
    // The left step is two units when the unit just before the caret is a low surrogate; MoveCaret
    // clamps a step below 0 back to 0.
    case VK_LEFT:
      // Without Shift a selection collapses to its side first.
      if (!shift && start != end) MoveCaret(start, false);
      else MoveCaret(caret_ - (caret_ > 1 && IsLowSurrogate(text[caret_ - 1]) ? 2 : 1), shift);
      return TRUE;
    // The right step is two units when the caret sits before a pair, that is, when the unit after
    // the next one is a low surrogate.
    case VK_RIGHT:
      if (!shift && start != end) MoveCaret(end, false);
      else MoveCaret(caret_ + (caret_ + 1 < length && IsLowSurrogate(text[caret_ + 1]) ? 2 : 1), shift);
      return TRUE;
    case VK_HOME:
      MoveCaret(0, shift);
      return TRUE;
    case VK_END:
      MoveCaret(length, shift);
      return TRUE;
    case VK_DELETE:
      // With no selection, the caret is stretched over the next character (two units for a pair)
      // so that ReplaceSel removes it; at the end of the text nothing is removed.
      if (start == end && end < length) caret_ = end + (end + 1 < length && IsLowSurrogate(text[end + 1]) ? 2 : 1);
      ReplaceSel(u"");
      return TRUE;
    default:
      break;
  }
  // The shortcuts below need Control; any other key is returned unhandled to the host.
  if (!control) return FALSE;
  if (key == 'A') {
    SetSel(0, length);
  } else if (key == 'C') {
    Copy();
  } else if (key == 'X') {
    // Cut in a password edit is consumed but does nothing.
    if (GetAttribute(u"password") == u"1") return TRUE;
    Copy();
    ReplaceSel(u"");
  } else if (key == 'V') {
    std::u16string pasted;
    // A failed clipboard read still counts as handled. Example: "x\ty\nz" pastes as "xy".
    if (!clipboard::GetText(pasted)) return TRUE;
    // One line: the first line of what was copied, without control characters.
    pasted = pasted.substr(0, pasted.find_first_of(u"\r\n"));
    pasted.erase(std::remove_if(pasted.begin(), pasted.end(), [](char16_t c) { return c < 0x20; }), pasted.end());
    ReplaceSel(pasted);
  } else {
    return FALSE;
  }
  return TRUE;
}

void SEdit::OnMouse(UINT message, WPARAM wParam, LONG x) {
  if (message == WM_LBUTTONUP) {
    selecting_ = false;
    return;
  }
  if (message == WM_MOUSEMOVE) {
    // Dragging extends the selection only while a press began in the edit and the button is still
    // held.
    if (selecting_ && (wParam & MK_LBUTTON)) MoveCaret(PositionAt(x), true);
    return;
  }
  int position = PositionAt(x);
  if (message == WM_LBUTTONDBLCLK) {
    const std::u16string& text = GetWindowText();
    int length = static_cast<int>(text.size());
    // The run of characters of the class under the mouse (the one before it at the end).
    int at = std::min(position, length - 1);
    // An empty text gives -1 and selects nothing. Example: "foo bar" clicked at position 7 gives
    // at 6 ('r', class 1), and the run 4..7 selects "bar".
    if (at < 0) return;
    int kind = ClassOf(text[at]), from = at, to = at + 1;
    while (from > 0 && ClassOf(text[from - 1]) == kind) --from;
    while (to < length && ClassOf(text[to]) == kind) ++to;
    SetSel(from, to);
    selecting_ = false;
    return;
  }
  // A plain press places the caret, and a Shift press extends from the anchor; either one starts
  // drag tracking.
  MoveCaret(position, GetKeyState(VK_SHIFT) < 0);
  selecting_ = true;
}

std::u16string SEdit::Shown() const {
  std::u16string text = GetWindowText();
  // Each UTF-16 unit becomes one bullet, so a surrogate pair shows as two.
  if (GetAttribute(u"password") == u"1") text.assign(text.size(), u'\u25CF');
  return text;
}

LONG SEdit::OffsetOf(IRenderTarget* measure, int position) const {
  // Without a measure target every offset is 0, so hit testing returns the first boundary.
  if (!measure || position <= 0) return 0;
  return measure->MeasureText(Shown().substr(0, position), GetFontText()).cx;
}

LONG SEdit::TextLeft(IRenderTarget* measure, const CRect& rect) {
  LONG width = OffsetOf(measure, static_cast<int>(GetWindowText().size()));
  LONG room = rect.Width() - 2;  // the caret's pixel at the end
  if (width <= room) {
    scroll_ = 0;
    UINT format = GetTextFormat();
    // Example: with room 98 and width 40, centred text starts at left + 29.
    if (format & DT_CENTER) return rect.left + (room - width) / 2;
    if (format & DT_RIGHT) return rect.left + room - width;
    return rect.left;
  }
  // Longer than the box: scrolled just enough that the caret shows.
  LONG caret = OffsetOf(measure, caret_);
  // Example: with room 98, the caret at 150 and scroll 0, scroll becomes 52 and the caret lands at
  // the right edge; the clamp keeps the scroll within 0..width - room.
  if (caret - scroll_ > room) scroll_ = caret - room;
  if (caret < scroll_) scroll_ = caret;
  scroll_ = std::clamp<LONG>(scroll_, 0, width - room);
  return rect.left - scroll_;
}

int SEdit::PositionAt(LONG x) {
  SHostWnd* host = GetHostWnd();
  IRenderTarget* measure = host ? host->GetMeasureTarget() : nullptr;
  CRect rect = GetContentRect();
  // x is in host coordinates, the same as the content rectangle.
  LONG offset = x - TextLeft(measure, rect);
  int length = static_cast<int>(GetWindowText().size());
  // The boundary nearest to the point: past a character's middle is after it.
  const std::u16string& text = GetWindowText();
  int previous = 0;
  LONG before = 0;
  for (int position = 1; position <= length; ++position) {
    // Positions inside a pair are skipped, so the result never falls between its halves.
    if (position < length && IsLowSurrogate(text[position])) continue;
    LONG after = OffsetOf(measure, position);
    // Example: with boundaries at 0, 8 and 16 and an offset of 11, the first midpoint 4 is passed,
    // then 11 < 12 returns 1.
    if (offset < (before + after) / 2) return previous;
    previous = position;
    before = after;
  }
  return length;
}

void SEdit::DrawContent(IRenderTarget* target, const CRect& rect) {
  std::u16string font = GetFontText();
  UINT format = GetTextFormat();
  // The cue shows only while the text is empty. Drawing goes on afterwards, so a focused empty
  // edit still gets its caret.
  if (GetWindowText().empty()) {
    COLORREF cue = RGBA(0x99, 0x99, 0x99, 255);
    GetColorAttribute(u"cueColor", cue);
    target->DrawText(GetAttribute(u"cueText"), rect, font, cue, format);
  }
  SHostWnd* host = GetHostWnd();
  bool focused = host && host->GetFocus() == this;
  std::u16string text = Shown();
  LONG left = TextLeft(target, rect);
  SIZE size = target->MeasureText(text, font);
  // The selection band and the caret share the text's height, capped to the box and centred
  // vertically.
  LONG height = std::min<LONG>(size.cy, rect.Height());
  LONG top = rect.top + (rect.Height() - height) / 2;
  // Drawn whole from its left edge and clipped by the box: an edit's text is never ellipsized.
  CRect line(left, rect.top, left + size.cx + 2, rect.bottom);
  const UINT plain = DT_LEFT | DT_SINGLELINE | DT_VCENTER;
  // The outer clip keeps scrolled text inside the box; the inner push and pop around the selection
  // must stay balanced within it.
  target->PushClip(rect);
  int start, end;
  GetSel(start, end);
  if (!text.empty()) target->DrawText(text, line, font, GetTextColor(), plain);
  // The selection is filled, and then the same text is drawn again in the selected colour, clipped
  // to the band, so only the selected glyphs change colour.
  if (focused && start != end) {
    CRect selected(left + OffsetOf(target, start), top, left + OffsetOf(target, end), top + height);
    target->FillRect(selected, kSelection);
    target->PushClip(selected);
    target->DrawText(text, line, font, kSelectedText, plain);
    target->PopClip();
  }
  if (focused) {
    // The caret is kept one pixel inside the right edge.
    LONG x = std::min<LONG>(left + OffsetOf(target, caret_), rect.right - 1);
    target->DrawLine(POINT{x, top}, POINT{x, top + height}, 1, GetTextColor());
  }
  target->PopClip();
}

}  // namespace SOUI
