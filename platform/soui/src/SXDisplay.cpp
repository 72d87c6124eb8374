#include "SXDisplay.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlocale.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <vector>
#include <thread>

#include "SGLibSource.h"
#include "SXWindow.h"
#include "soui/SLog.h"
#include "soui/SMessageLoop.h"

namespace SOUI::xdisplay {
namespace {
// How long a paste waits for the clipboard's owner to answer.
constexpr std::chrono::seconds kClipboardWait(1);

// The X connection as a source of the UI thread's loop: it sleeps on the connection's socket
// and reads the events as soon as they come.
class ConnectionSource : public SMessageLoop::WaitSource {
 public:
  void Prepare(std::vector<pollfd>& fds, int& timeoutMs) override;
  void Dispatch(const pollfd*, size_t) override { Pump(); }
};

struct State {
  bool tried = false;
  Display* display = nullptr;
  XIM inputMethod = nullptr;
  // An unmapped window of the kit's own: it owns the clipboard and receives its answers.
  Window helper = 0;
  std::string clipboard;  // UTF-8, served while the kit owns the selection
  std::map<Window, EventTarget*> windows;
  std::multimap<SHostWnd*, HostedChild*> hostedChildren;
  int xkbEvents = 0;  // the type of the keyboard extension's events, 0 without it
  ConnectionSource source;
};
State& TheState() {
  thread_local State state;
  return state;
}

void ConnectionSource::Prepare(std::vector<pollfd>& fds, int& timeoutMs) {
  Display* display = TheState().display;
  // What the kit asked for goes out before it sleeps; events Xlib read already are work now.
  XFlush(display);
  if (XEventsQueued(display, QueuedAlready) > 0) timeoutMs = 0;
  fds.push_back(pollfd{ConnectionNumber(display), POLLIN, 0});
}

Atom AtomOf(const char* name) { return XInternAtom(TheState().display, name, False); }

XIM OpenInputMethod(Display* display) {
  // Xlib composes text in the character set of LC_CTYPE: in the plain C locale every character
  // beyond ASCII would be lost, so the characters become UTF-8 (the rest of the locale stays).
  const char* current = setlocale(LC_CTYPE, nullptr);
  if (current && (std::string(current) == "C" || std::string(current) == "POSIX") && !setlocale(LC_CTYPE, "C.UTF-8"))
    setlocale(LC_CTYPE, current);
  if (!XSupportsLocale()) return nullptr;
  // The method XMODIFIERS names, else Xlib's own composition of the key map.
  XSetLocaleModifiers("");
  if (XIM method = XOpenIM(display, nullptr, nullptr, nullptr)) return method;
  XSetLocaleModifiers("@im=none");
  return XOpenIM(display, nullptr, nullptr, nullptr);
}

// Up to `count` 32-bit items of a property of the root window.
std::vector<long> RootProperty(const char* name, Atom type, long count) {
  State& state = TheState();
  Atom actualType;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  std::vector<long> values;
  if (XGetWindowProperty(state.display, DefaultRootWindow(state.display), AtomOf(name), 0, count, False, type,
                         &actualType, &format, &items, &after, &data) == Success &&
      data && format == 32)
    values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + items);
  if (data) XFree(data);
  return values;
}

void AnswerSelectionRequest(const XSelectionRequestEvent& request) {
  State& state = TheState();
  XSelectionEvent answer{};
  answer.type = SelectionNotify;
  answer.requestor = request.requestor;
  answer.selection = request.selection;
  answer.target = request.target;
  answer.time = request.time;
  // Clients of old conventions name no property: the target is the property then.
  Atom property = request.property != None ? request.property : request.target;
  answer.property = None;
  Atom utf8 = AtomOf("UTF8_STRING");
  if (request.selection == AtomOf("CLIPBOARD")) {
    if (request.target == AtomOf("TARGETS")) {
      Atom targets[] = {AtomOf("TARGETS"), utf8, AtomOf("TEXT"), XA_STRING};
      XChangeProperty(state.display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(targets), 4);
      answer.property = property;
    } else if (request.target == utf8 || request.target == AtomOf("TEXT") || request.target == XA_STRING) {
      bool ascii = true;
      for (char c : state.clipboard) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
      // STRING is Latin-1: text beyond ASCII goes only as UTF-8.
      if (request.target != XA_STRING || ascii) {
        XChangeProperty(state.display, request.requestor, property, request.target == XA_STRING ? XA_STRING : utf8, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(state.clipboard.data()),
                        static_cast<int>(state.clipboard.size()));
        answer.property = property;
      }
    }
  }
  XSendEvent(state.display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
}

void OnHelperEvent(const XEvent& event) {
  if (event.type == SelectionRequest) AnswerSelectionRequest(event.xselectionrequest);
  else if (event.type == SelectionClear) TheState().clipboard.clear();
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
  int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (XkbQueryExtension(state.display, &opcode, &state.xkbEvents, &error, &major, &minor))
    XkbSelectEvents(state.display, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
  else
    state.xkbEvents = 0;
  state.inputMethod = OpenInputMethod(state.display);
  if (!state.inputMethod) SLOGFMTI("no input method opens: keys are read from the key map alone");
  state.helper = XCreateSimpleWindow(state.display, DefaultRootWindow(state.display), 0, 0, 1, 1, 0, 0, 0);
  SMessageLoop::ForCurrentThread().AddWaitSource(&state.source);
  glibsource::Attach(SMessageLoop::ForCurrentThread());
  return state.display;
}

void Attach(Window window, EventTarget* target) { TheState().windows[window] = target; }

void Detach(Window window) { TheState().windows.erase(window); }

void AddHostedChild(SHostWnd* host, HostedChild* child) { TheState().hostedChildren.emplace(host, child); }

void RemoveHostedChild(SHostWnd* host, HostedChild* child) {
  auto [first, last] = TheState().hostedChildren.equal_range(host);
  for (auto it = first; it != last; ++it)
    if (it->second == child) {
      TheState().hostedChildren.erase(it);
      return;
    }
}

namespace {
// The children now, so that one may come or go while the others are called.
std::vector<HostedChild*> ChildrenOf(SHostWnd* host) {
  std::vector<HostedChild*> children;
  auto [first, last] = TheState().hostedChildren.equal_range(host);
  for (auto it = first; it != last; ++it) children.push_back(it->second);
  return children;
}
bool StillHosted(SHostWnd* host, HostedChild* child) {
  auto [first, last] = TheState().hostedChildren.equal_range(host);
  for (auto it = first; it != last; ++it)
    if (it->second == child) return true;
  return false;
}
}  // namespace

void PlaceHostedChildren(SHostWnd* host, Window window) {
  for (HostedChild* child : ChildrenOf(host))
    if (StillHosted(host, child)) child->Place(window);
}

void LeaveHostedChildren(SHostWnd* host) {
  for (HostedChild* child : ChildrenOf(host))
    if (StillHosted(host, child)) child->Leave();
}

bool IsAttached(Window window) { return TheState().windows.count(window) != 0; }

void Pump() {
  State& state = TheState();
  if (!state.display) return;
  while (XPending(state.display)) {
    XEvent event;
    XNextEvent(state.display, &event);
    // A key map changed by another program (xdotool maps the characters it types onto spare
    // keys) is read again before the next key is looked up in it: the core event for servers
    // without the keyboard extension, the extension's otherwise.
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      continue;
    }
    if (state.xkbEvents && event.type == state.xkbEvents) {
      if (reinterpret_cast<XkbAnyEvent*>(&event)->xkb_type == XkbMapNotify)
        XkbRefreshKeyboardMapping(reinterpret_cast<XkbMapNotifyEvent*>(&event));
      continue;
    }
    // The input method sees every event first and keeps the keys it composes.
    if (XFilterEvent(&event, None)) continue;
    if (event.xany.window == state.helper) {
      OnHelperEvent(event);
      continue;
    }
    auto found = state.windows.find(event.xany.window);
    if (found != state.windows.end()) found->second->OnEvent(event);
  }
}

XIM InputMethod() { return TheState().inputMethod; }

RECT WorkArea() {
  State& state = TheState();
  Display* display = state.display;
  RECT screen{0, 0, DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display))};
  std::vector<long> desktop = RootProperty("_NET_CURRENT_DESKTOP", XA_CARDINAL, 1);
  long current = desktop.empty() ? 0 : desktop[0];
  std::vector<long> areas = RootProperty("_NET_WORKAREA", XA_CARDINAL, 4 * (current + 1));
  if (areas.size() < static_cast<size_t>(4 * (current + 1)) || areas[4 * current + 2] <= 0) return screen;
  const long* area = &areas[4 * current];
  return RECT{static_cast<LONG>(area[0]), static_cast<LONG>(area[1]), static_cast<LONG>(area[0] + area[2]),
              static_cast<LONG>(area[1] + area[3])};
}

// Whether the window manager announces the hint among those it supports.
static bool ManagerSupports(const char* hint) {
  Atom wanted = AtomOf(hint);
  for (long atom : RootProperty("_NET_SUPPORTED", XA_ATOM, 4096))
    if (static_cast<Atom>(atom) == wanted) return true;
  return false;
}

bool ManagerMovesWindows() { return ManagerSupports("_NET_WM_MOVERESIZE"); }

bool ManagerActivatesWindows() { return ManagerSupports("_NET_ACTIVE_WINDOW"); }

bool ManagerRuns() {
  Display* display = TheState().display;
  std::string selection = "WM_S" + std::to_string(DefaultScreen(display));
  return XGetSelectionOwner(display, AtomOf(selection.c_str())) != None;
}

void OwnClipboard(const std::string& utf8) {
  State& state = TheState();
  state.clipboard = utf8;
  XSetSelectionOwner(state.display, AtomOf("CLIPBOARD"), state.helper, CurrentTime);
  XFlush(state.display);
}

bool ReadClipboard(std::string& utf8) {
  State& state = TheState();
  Atom clipboard = AtomOf("CLIPBOARD");
  Window owner = XGetSelectionOwner(state.display, clipboard);
  if (owner == None) return false;
  if (owner == state.helper) {
    utf8 = state.clipboard;
    return true;
  }
  Atom property = AtomOf("PARVO_CLIPBOARD");
  XConvertSelection(state.display, clipboard, AtomOf("UTF8_STRING"), property, state.helper, CurrentTime);
  XFlush(state.display);
  // Only the answer is taken from the queue; everything else waits for the loop.
  auto deadline = std::chrono::steady_clock::now() + kClipboardWait;
  XEvent event;
  while (!XCheckTypedWindowEvent(state.display, state.helper, SelectionNotify, &event)) {
    if (std::chrono::steady_clock::now() > deadline) {
      SLOGFMTW("the clipboard's owner did not answer: nothing pasted");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (event.xselection.property == None) return false;
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  bool read = XGetWindowProperty(state.display, state.helper, property, 0, 16 << 20, True, AnyPropertyType, &type,
                                 &format, &items, &after, &data) == Success &&
              data && format == 8 && type != AtomOf("INCR");
  if (read) utf8.assign(reinterpret_cast<char*>(data), items);
  if (data) XFree(data);
  return read;
}

}  // namespace SOUI::xdisplay
