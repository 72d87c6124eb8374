// Hiding and showing a control of the skin.
#pragma once

#include "soui/SWindow.h"

// What changes besides the control's visibility: the attributes that say the same, "display"
// (hidden, the control gives up its room in its parent's box) and "show", and a repaint of the
// control.
enum ShowAlso : unsigned { kVisibilityOnly = 0, kDisplayToo = 1, kShowToo = 2, kRepaintToo = 4 };
// The way the whole skin hides and shows a control.
constexpr unsigned kAsTheSkinDoes = kDisplayToo | kShowToo | kRepaintToo;

// Nothing happens without a control.
void ShowControl(SOUI::SWindow* control, bool shown, unsigned also);
