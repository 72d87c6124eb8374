// Typing into a control of a host window, as the automation's "type" and the tests give it:
// the control is clicked for the focus unless it holds it already, shown or not, and each
// character comes as one WM_CHAR after the end of what the control holds. FALSE, with no click
// and nothing typed, for a control that takes no text; FALSE too when it cannot get the focus,
// is disabled, or its window takes no input. UI thread.
#pragma once

#include <string>

#include "soui/SHostWnd.h"

namespace automation {

BOOL TypeText(SOUI::SHostWnd& host, SOUI::SWindow* control, const std::u16string& text);

}  // namespace automation
