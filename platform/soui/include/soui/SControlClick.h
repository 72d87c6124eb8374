// A click of the left button at the centre of a control, sent to its host window as the
// pointer's messages (a move there, a press, a release), as BM_CLICK is on Windows. It is
// given only to a control of that host that is shown and enabled and that nothing covers at
// its centre, so that it does what the user's click would do; FALSE, and nothing sent,
// otherwise. The kit clicks so for the window manager's close and for Enter; the automation and
// the tests drive the windows with it. UI thread.
#pragma once

#include "SHostWnd.h"

namespace SOUI {

BOOL ClickControl(SHostWnd& host, SWindow* control);

}  // namespace SOUI
