#include "SXWindow.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>

#include <vector>

#include "NativeWindows.h"
#include "SRenderTarget_Cairo.h"
#include "SXDisplay.h"
#include "soui/CAutoRefPtr.h"
#include "soui/SHostWnd.h"
#include "soui/SLog.h"
#include "soui/SString.h"

namespace SOUI {
namespace {
// Two presses this close in time and place are a double-click, as the desktop's default.
constexpr Time kDoubleClickMs = 500;
constexpr int kDoubleClickPixels = 4;
// _NET_WM_MOVERESIZE's "move" and "the request comes from an application".
constexpr long kMoveResizeMove = 8;
constexpr long kSourceApplication = 1;

// Asks the window manager for no frame: the layouts draw their own caption and borders.
void DropFrame(Display* display, Window window) {
  struct {
    unsigned long flags, functions, decorations;
    long inputMode;
    unsigned long status;
  } hints{2, 0, 0, 0, 0};
  Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(display, window, motif, motif, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&hints), 5);
}

void SetTitle(Display* display, Window window, const std::string& title) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  auto* bytes = reinterpret_cast<const unsigned char*>(title.c_str());
  int length = static_cast<int>(title.size());
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace, bytes, length);
  XChangeProperty(display, window, XA_WM_NAME, utf8, 8, PropModeReplace, bytes, length);
}

// The method shows what is being composed in a window of its own (or needs none); 0 when it
// offers neither, and the keys are read from the key map then.
XIMStyle InputStyleOf(XIM method) {
  XIMStyles* styles = nullptr;
  if (XGetIMValues(method, XNQueryInputStyle, &styles, nullptr) || !styles) return 0;
  XIMStyle chosen = 0;
  for (XIMStyle wanted : {XIMPreeditNothing | XIMStatusNothing, XIMPreeditNone | XIMStatusNone})
    for (unsigned short i = 0; i < styles->count_styles && !chosen; ++i)
      if (styles->supported_styles[i] == wanted) chosen = wanted;
  XFree(styles);
  return chosen;
}

// Shift and Ctrl as the event found them, for the controls that ask GetKeyState.
void NoteModifiers(unsigned int state) {
  BYTE keys[256];
  GetKeyboardState(keys);
  keys[VK_SHIFT] = (state & ShiftMask) ? 0x80 : 0;
  keys[VK_CONTROL] = (state & ControlMask) ? 0x80 : 0;
  SetKeyboardState(keys);
}

// The keys the controls and the host take as key presses rather than text.
WPARAM VirtualKeyOf(KeySym key) {
  static const std::pair<KeySym, WPARAM> kKeys[] = {
      {XK_Tab, VK_TAB},       {XK_ISO_Left_Tab, VK_TAB}, {XK_Return, VK_RETURN}, {XK_KP_Enter, VK_RETURN},
      {XK_Escape, VK_ESCAPE}, {XK_Left, VK_LEFT},        {XK_Up, VK_UP},         {XK_Right, VK_RIGHT},
      {XK_Down, VK_DOWN},     {XK_Delete, VK_DELETE},    {XK_Home, VK_HOME},     {XK_End, VK_END},
      {XK_KP_Left, VK_LEFT},  {XK_KP_Right, VK_RIGHT},   {XK_KP_Up, VK_UP},      {XK_KP_Down, VK_DOWN}};
  for (const auto& [sym, vk] : kKeys)
    if (key == sym) return vk;
  return 0;
}
}  // namespace

SXWindow::SXWindow(Display* display, SHostWnd& host, const RECT& rect, const std::string& title, Window owner,
                   SHostWnd::NativeKind kind)
    : display_(display),
      host_(host),
      owner_(owner),
      kind_(kind),
      width_(rect.right - rect.left),
      height_(rect.bottom - rect.top) {
  int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = kind == SHostWnd::NativeKind::kWindow ? False : True;
  attributes.background_pixmap = None;  // the whole window is painted: no flicker of a fill first
  attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                          LeaveWindowMask | KeyPressMask | StructureNotifyMask | FocusChangeMask | PropertyChangeMask;
  if (kind == SHostWnd::NativeKind::kTip) attributes.event_mask = ExposureMask | StructureNotifyMask;
  window_ = XCreateWindow(display, RootWindow(display, screen), rect.left, rect.top, width_ > 0 ? width_ : 1,
                          height_ > 0 ? height_ : 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWBackPixmap | CWEventMask, &attributes);
  DropFrame(display, window_);
  SetTitle(display, window_, title);
  if (owner) XSetTransientForHint(display, window_, owner);
  // Placed where the kit put it, not where the window manager would.
  XSizeHints size{};
  size.flags = PPosition | PSize | PMinSize | PMaxSize;
  size.x = rect.left, size.y = rect.top;
  size.width = size.min_width = size.max_width = width_;
  size.height = size.min_height = size.max_height = height_;
  XSetWMNormalHints(display, window_, &size);
  deleteWindow_ = XInternAtom(display, "WM_DELETE_WINDOW", False);
  wmState_ = XInternAtom(display, "WM_STATE", False);
  XSetWMProtocols(display, window_, &deleteWindow_, 1);
  if (XIM method = xdisplay::InputMethod(); method && InputStyleOf(method)) {
    inputContext_ = XCreateIC(method, XNInputStyle, InputStyleOf(method), XNClientWindow, window_, XNFocusWindow,
                              window_, nullptr);
    unsigned long wanted = 0;
    if (inputContext_ && !XGetICValues(inputContext_, XNFilterEvents, &wanted, nullptr))
      XSelectInput(display, window_, attributes.event_mask | wanted);
  }
  xdisplay::Attach(window_, this);
  XMapRaised(display, window_);
  if (kind_ == SHostWnd::NativeKind::kPopup) GrabInput();
  XFlush(display);
}

SXWindow::~SXWindow() {
  if (kind_ == SHostWnd::NativeKind::kPopup) {
    XUngrabPointer(display_, CurrentTime);
    XUngrabKeyboard(display_, CurrentTime);
  }
  // A closed dialog gives the keyboard back to the window it was over, as the window manager
  // does where one runs.
  if (owner_ && xdisplay::IsAttached(owner_) && !xdisplay::ManagerActivatesWindows() && HoldsFocus())
    GiveFocus(owner_, CurrentTime);
  if (inputContext_) XDestroyIC(inputContext_);
  xdisplay::LeaveHostedChildren(&host_);
  xdisplay::Detach(window_);
  XDestroyWindow(display_, window_);
  XFlush(display_);
}

void SXWindow::GrabInput() {
  // Not owner_events: a press anywhere, on the program's other windows too, comes here, in
  // this window's coordinates, so the popup closes on a click outside it.
  XSync(display_, False);
  int pointer = XGrabPointer(display_, window_, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                             GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  int keyboard = XGrabKeyboard(display_, window_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (pointer != GrabSuccess || keyboard != GrabSuccess)
    SLOGFMTW("popup window: the pointer (%d) or the keyboard (%d) could not be taken", pointer, keyboard);
}

bool SXWindow::HoldsFocus() const {
  Window focused = None;
  int revert = 0;
  XGetInputFocus(display_, &focused, &revert);
  return focused == window_;
}

void SXWindow::TakeFocus(Time time) {
  if (!xdisplay::ManagerActivatesWindows()) {
    GiveFocus(window_, time);
    return;
  }
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = window_;
  message.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  message.xclient.format = 32;
  long data[] = {kSourceApplication, static_cast<long>(time), 0};
  std::copy(std::begin(data), std::end(data), message.xclient.data.l);
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &message);
  XFlush(display_);
}

void SXWindow::GiveFocus(Window to, Time time) {
  // The server refuses the focus to a window not on the screen (yet): asked before the window
  // is mapped, the request is dropped rather than failing the program.
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, to, &attributes) || attributes.map_state != IsViewable) return;
  XSetInputFocus(display_, to, RevertToPointerRoot, time);
  XFlush(display_);
}

void SXWindow::Resize(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = width, height_ = height;
  XResizeWindow(display_, window_, width > 0 ? width : 1, height > 0 ? height : 1);
}

void SXWindow::SetIconic(bool iconic) {
  if (iconic == iconic_) return;
  iconic_ = iconic;
  if (!iconic) {
    // Mapped again, an iconic window is a normal one (the manager's restore); it takes the
    // keyboard once it is back.
    XMapRaised(display_, window_);
  } else if (xdisplay::ManagerRuns()) {
    XIconifyWindow(display_, window_, DefaultScreen(display_));
  } else {
    XUnmapWindow(display_, window_);
  }
  XFlush(display_);
}

void SXWindow::OnManagerState() {
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  long state = -1;
  if (XGetWindowProperty(display_, window_, wmState_, 0, 1, False, wmState_, &type, &format, &items, &after, &data) ==
          Success &&
      data && format == 32 && items == 1)
    state = reinterpret_cast<long*>(data)[0];
  if (data) XFree(data);
  bool iconic = state == IconicState;
  if ((state != IconicState && state != NormalState) || iconic == iconic_) return;
  // Noted first, so that the host's own call finds the window as it already is.
  iconic_ = iconic;
  ::ShowWindow(host_.m_hWnd, iconic ? SW_MINIMIZE : SW_RESTORE);
}

void SXWindow::Present() {
  if (width_ <= 0 || height_ <= 0) return;
  CAutoRefPtr<SRenderTarget_Cairo> buffer;
  buffer.Attach(SRenderTarget_Cairo::CreateImage(width_, height_));
  host_.Paint(buffer);
  int screen = DefaultScreen(display_);
  cairo_surface_t* surface =
      cairo_xlib_surface_create(display_, window_, DefaultVisual(display_, screen), width_, height_);
  cairo_t* cr = cairo_create(surface);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, buffer->GetSurface(), 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  xdisplay::PlaceHostedChildren(&host_, window_);
  XFlush(display_);
}

void SXWindow::NotePosition() {
  int x = 0, y = 0;
  Window child;
  if (!XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &x, &y, &child)) return;
  if (native::Window* record = native::Find(host_.m_hWnd))
    record->rect = RECT{x, y, x + (record->rect.right - record->rect.left), y + (record->rect.bottom - record->rect.top)};
}

void SXWindow::BeginMove(int rootX, int rootY) {
  if (xdisplay::ManagerMovesWindows()) {
    // The manager takes the pointer from here; it gives our press up first.
    XUngrabPointer(display_, CurrentTime);
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window_;
    message.xclient.message_type = XInternAtom(display_, "_NET_WM_MOVERESIZE", False);
    message.xclient.format = 32;
    long data[] = {rootX, rootY, kMoveResizeMove, Button1, kSourceApplication};
    std::copy(std::begin(data), std::end(data), message.xclient.data.l);
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &message);
    XFlush(display_);
    return;
  }
  RECT place{};
  ::GetWindowRect(host_.m_hWnd, &place);
  moving_ = true;
  moveFrom_ = POINT{rootX, rootY};
  windowFrom_ = POINT{place.left, place.top};
}

void SXWindow::OnEvent(const XEvent& event) {
  switch (event.type) {
    case Expose:
      if (event.xexpose.count == 0) host_.InvalidateHost();
      return;
    case ConfigureNotify:
      NotePosition();
      return;
    case MapNotify:
      // Shown, a window takes the keyboard, as a window shown on Windows is activated: a
      // message box can be answered with the keys wherever the pointer is.
      if (kind_ == SHostWnd::NativeKind::kWindow) TakeFocus(CurrentTime);
      return;
    case EnterNotify:
      // The pointer is over the window again (a dialog over it closed): what lies under it is
      // hovered now, not only after the next move. A popup that opens under the pointer
      // highlights nothing until the pointer moves.
      if (!moving_ && kind_ == SHostWnd::NativeKind::kWindow) host_.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(event.xcrossing.x, event.xcrossing.y));
      return;
    case FocusIn:
      if (inputContext_) XSetICFocus(inputContext_);
      return;
    case FocusOut:
      if (inputContext_) XUnsetICFocus(inputContext_);
      return;
    case MotionNotify:
      if (moving_) {
        XMoveWindow(display_, window_, windowFrom_.x + event.xmotion.x_root - moveFrom_.x,
                    windowFrom_.y + event.xmotion.y_root - moveFrom_.y);
        return;
      }
      NoteModifiers(event.xmotion.state);
      host_.SendMessage(WM_MOUSEMOVE, (event.xmotion.state & Button1Mask) ? MK_LBUTTON : 0,
                        MAKELPARAM(event.xmotion.x, event.xmotion.y));
      return;
    case LeaveNotify:
      // A point outside every control: the hovered one is left.
      if (!moving_) host_.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(-1, -1));
      return;
    case ButtonPress:
    case ButtonRelease:
      OnButton(event.xbutton, event.type == ButtonPress);
      return;
    case KeyPress: {
      XKeyEvent key = event.xkey;
      OnKey(key);
      return;
    }
    case ClientMessage:
      if (static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow_) host_.CloseFromWindowManager();
      return;
    case PropertyNotify:
      if (event.xproperty.atom == wmState_) OnManagerState();
      return;
    default:
      return;
  }
}

void SXWindow::OnButton(const XButtonEvent& event, bool press) {
  NoteModifiers(event.state);
  // A window the user clicks takes the keyboard; one under a modal dialog does not.
  if (press && kind_ == SHostWnd::NativeKind::kWindow && ::IsWindowEnabled(host_.m_hWnd) && !HoldsFocus())
    TakeFocus(event.time);
  LPARAM point = MAKELPARAM(event.x, event.y);
  if (event.button == Button1) {
    if (!press) {
      if (std::exchange(moving_, false)) return;
      host_.SendMessage(WM_LBUTTONUP, 0, point);
      return;
    }
    bool twice = event.time - lastPress_ < kDoubleClickMs && std::abs(event.x - lastPressX_) <= kDoubleClickPixels &&
                 std::abs(event.y - lastPressY_) <= kDoubleClickPixels;
    lastPress_ = twice ? 0 : event.time;
    lastPressX_ = event.x, lastPressY_ = event.y;
    if (kind_ == SHostWnd::NativeKind::kWindow && !twice && host_.IsCaptionAt(CPoint(event.x, event.y))) {
      BeginMove(event.x_root, event.y_root);
      return;
    }
    host_.SendMessage(twice ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, MK_LBUTTON, point);
  } else if (event.button == Button3) {
    host_.SendMessage(press ? WM_RBUTTONDOWN : WM_RBUTTONUP, 0, point);
  } else if ((event.button == Button4 || event.button == Button5) && press) {
    // One notch up or down; the point is on the screen, as Windows gives it.
    short delta = event.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA;
    host_.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)), MAKELPARAM(event.x_root, event.y_root));
  }
}

void SXWindow::OnKey(XKeyEvent& event) {
  NoteModifiers(event.state);
  std::vector<char> text(64);
  KeySym key = NoSymbol;
  int length = 0;
  if (inputContext_) {
    Status status = 0;
    length = Xutf8LookupString(inputContext_, &event, text.data(), static_cast<int>(text.size()), &key, &status);
    if (status == XBufferOverflow) {
      text.resize(length);
      length = Xutf8LookupString(inputContext_, &event, text.data(), length, &key, &status);
    }
    if (status == XLookupNone) return;  // a key the method keeps while it composes
    if (status == XLookupKeySym) length = 0;
    if (status == XLookupChars) key = NoSymbol;
  } else {
    length = XLookupString(&event, text.data(), static_cast<int>(text.size()) - 1, &key, nullptr);
    // The key map alone gives Latin-1: only ASCII is taken as it stands.
    for (int i = 0; i < length; ++i)
      if (static_cast<unsigned char>(text[i]) >= 0x80) length = 0;
  }
  if (WPARAM vk = VirtualKeyOf(key)) {
    host_.SendMessage(WM_KEYDOWN, vk, 0);
    return;
  }
  // Space is a key press for a focused button and a character for an edit, as on Windows.
  if (key == XK_space) host_.SendMessage(WM_KEYDOWN, VK_SPACE, 0);
  // The edits take Backspace as a character, as Windows sends it.
  if (key == XK_BackSpace) {
    host_.SendMessage(WM_CHAR, VK_BACK, 0);
    return;
  }
  // Ctrl with a letter is a command (select all, copy, cut, paste), not text.
  if ((event.state & ControlMask) && key >= XK_a && key <= XK_z) {
    host_.SendMessage(WM_KEYDOWN, static_cast<WPARAM>('A' + (key - XK_a)), 0);
    return;
  }
  if ((event.state & ControlMask) && key >= XK_A && key <= XK_Z) {
    host_.SendMessage(WM_KEYDOWN, static_cast<WPARAM>(key), 0);
    return;
  }
  SendText(std::string(text.data(), length > 0 ? length : 0));
}

void SXWindow::SendText(const std::string& utf8) {
  for (char16_t c : S_CA2W(utf8, CP_UTF8))
    if (c >= 0x20 && c != 0x7F) host_.SendMessage(WM_CHAR, c, 0);
}

}  // namespace SOUI
