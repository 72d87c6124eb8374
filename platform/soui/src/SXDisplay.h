// The X display of the UI thread: opened on first use when DISPLAY names a reachable one, so the
// host windows get native X windows; without one the kit stays headless and says so once. X
// events are read on the UI thread's own loop, as its other work is. The display also keeps
// what the windows share: the input method, the clipboard's owner window, the screen's work area.
#pragma once

#include <X11/Xlib.h>

#include <string>

#include <winuser.h>

namespace SOUI {

class SXWindow;

namespace xdisplay {

// The display, or null when windows stay headless.
Display* Get();
// Routes the events of the X window to its host.
void Attach(Window window, SXWindow* host);
void Detach(Window window);
// Whether the X window is one of the kit's that is still there.
bool IsAttached(Window window);
// Reads and dispatches what the X server sent so far.
void Pump();

// The input method the windows take text through (a running one, or Xlib's own key
// composition), or null when none opens.
XIM InputMethod();
// The screen minus the panels and docks the window manager reserves (_NET_WORKAREA of the
// current desktop), or the whole screen when it says nothing.
RECT WorkArea();
// Whether the window manager moves windows for us when asked (_NET_WM_MOVERESIZE).
bool ManagerMovesWindows();
// Whether a window manager gives windows the focus when asked (_NET_ACTIVE_WINDOW): without one
// the kit sets the focus itself.
bool ManagerActivatesWindows();

// Makes the kit the owner of the CLIPBOARD selection with the text, served until another
// program takes it.
void OwnClipboard(const std::string& utf8);
// The CLIPBOARD's text as UTF-8, from the kit itself or asked from the owner (up to a second).
bool ReadClipboard(std::string& utf8);

}  // namespace xdisplay
}  // namespace SOUI
