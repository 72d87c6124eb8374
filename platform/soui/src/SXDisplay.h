// The X display of the UI thread: opened on first use when DISPLAY names a reachable one, so the
// host windows get native X windows; without one the kit stays headless and says so once. X
// events are read on the UI thread's own loop, as its other work is.
#pragma once

#include <X11/Xlib.h>

namespace SOUI {

class SXWindow;

namespace xdisplay {

// The display, or null when windows stay headless.
Display* Get();
// Routes the events of the X window to its host.
void Attach(Window window, SXWindow* host);
void Detach(Window window);
// Reads and dispatches what the X server sent so far.
void Pump();

}  // namespace xdisplay
}  // namespace SOUI
