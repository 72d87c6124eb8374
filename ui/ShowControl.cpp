/*
 * Sets a control's visibility and, for each flag given, its "display" or "show" attribute ("1" or
 * "0") or a repaint.
 */
#include "ShowControl.h"

void ShowControl(SOUI::SWindow* control, bool shown, unsigned also) {
  if (!control) return;
  control->SetVisible(shown ? TRUE : FALSE);
  const char16_t* value = shown ? u"1" : u"0";
  if (also & kDisplayToo) control->SetAttribute(u"display", value);
  if (also & kShowToo) control->SetAttribute(u"show", value);
  if (also & kRepaintToo) control->Invalidate();
}
