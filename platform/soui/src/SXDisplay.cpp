#include "SXDisplay.h"

#include <cstdlib>
#include <map>

#include "SXWindow.h"
#include "soui/SLog.h"
#include "soui/SMessageLoop.h"

namespace SOUI::xdisplay {
namespace {
// How often the loop looks for X events; short enough that input feels immediate.
constexpr UINT kPumpMs = 8;

struct State {
  bool tried = false;
  Display* display = nullptr;
  std::map<Window, SXWindow*> windows;
};
State& TheState() {
  thread_local State state;
  return state;
}
}  // namespace

Display* Get() {
  State& state = TheState();
  if (state.tried) return state.display;
  state.tried = true;
  const char* name = std::getenv("DISPLAY");
  if (name && *name) {
    XInitThreads();
    state.display = XOpenDisplay(nullptr);
  }
  if (!state.display) {
    SLOGFMTI("no X display reachable (DISPLAY=%s): the windows stay headless", name ? name : "");
    return nullptr;
  }
  SLOGFMTI("windows shown on X display %s", DisplayString(state.display));
  SMessageLoop::ForCurrentThread().AddRealTimer(kPumpMs, &Pump);
  return state.display;
}

void Attach(Window window, SXWindow* host) { TheState().windows[window] = host; }

void Detach(Window window) { TheState().windows.erase(window); }

void Pump() {
  State& state = TheState();
  if (!state.display) return;
  while (XPending(state.display)) {
    XEvent event;
    XNextEvent(state.display, &event);
    auto found = state.windows.find(event.xany.window);
    if (found != state.windows.end()) found->second->OnEvent(event);
  }
}

}  // namespace SOUI::xdisplay
