#include "SXWindow.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>

#include "SRenderTarget_Cairo.h"
#include "SXDisplay.h"
#include "soui/CAutoRefPtr.h"
#include "soui/SHostWnd.h"

namespace SOUI {
namespace {
// Two presses this close in time and place are a double-click, as the desktop's default.
constexpr Time kDoubleClickMs = 500;
constexpr int kDoubleClickPixels = 4;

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
}  // namespace

SXWindow::SXWindow(Display* display, SHostWnd& host, const RECT& rect, const std::string& title, Window owner,
                   bool popup)
    : display_(display), host_(host), width_(rect.right - rect.left), height_(rect.bottom - rect.top) {
  int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = popup ? True : False;
  attributes.background_pixmap = None;  // the whole window is painted: no flicker of a fill first
  attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                          LeaveWindowMask | KeyPressMask | StructureNotifyMask | FocusChangeMask;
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
  XSetWMProtocols(display, window_, &deleteWindow_, 1);
  xdisplay::Attach(window_, this);
  XMapRaised(display, window_);
  XFlush(display);
}

SXWindow::~SXWindow() {
  xdisplay::Detach(window_);
  XDestroyWindow(display_, window_);
  XFlush(display_);
}

void SXWindow::Resize(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = width, height_ = height;
  XResizeWindow(display_, window_, width > 0 ? width : 1, height > 0 ? height : 1);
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
  XFlush(display_);
}

void SXWindow::OnEvent(const XEvent& event) {
  switch (event.type) {
    case Expose:
      if (event.xexpose.count == 0) host_.InvalidateHost();
      return;
    case MotionNotify:
      host_.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(event.xmotion.x, event.xmotion.y));
      return;
    case LeaveNotify:
      // A point outside every control: the hovered one is left.
      host_.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(-1, -1));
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
      // The window manager's close is the layout's close button where it has one.
      if (static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow_) {
        SWindow* close = host_.FindChildByName(u"btn_close");
        if (!close || !host_.SimulateClick(close)) host_.PostMessage(WM_CLOSE);
      }
      return;
    default:
      return;
  }
}

void SXWindow::OnButton(const XButtonEvent& event, bool press) {
  LPARAM point = MAKELPARAM(event.x, event.y);
  if (event.button == Button1) {
    if (!press) {
      host_.SendMessage(WM_LBUTTONUP, 0, point);
      return;
    }
    bool twice = event.time - lastPress_ < kDoubleClickMs && std::abs(event.x - lastPressX_) <= kDoubleClickPixels &&
                 std::abs(event.y - lastPressY_) <= kDoubleClickPixels;
    lastPress_ = twice ? 0 : event.time;
    lastPressX_ = event.x, lastPressY_ = event.y;
    host_.SendMessage(twice ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, 0, point);
  } else if (event.button == Button3) {
    host_.SendMessage(press ? WM_RBUTTONDOWN : WM_RBUTTONUP, 0, point);
  }
}

void SXWindow::OnKey(XKeyEvent& event) {
  char text[64] = {};
  KeySym key = NoSymbol;
  int length = XLookupString(&event, text, sizeof text - 1, &key, nullptr);
  static const std::pair<KeySym, WPARAM> kKeys[] = {{XK_Tab, VK_TAB},     {XK_Return, VK_RETURN}, {XK_Escape, VK_ESCAPE},
                                                    {XK_Left, VK_LEFT},   {XK_Up, VK_UP},         {XK_Right, VK_RIGHT},
                                                    {XK_Down, VK_DOWN},   {XK_Delete, VK_DELETE}};
  for (const auto& [sym, vk] : kKeys)
    if (key == sym) {
      host_.SendMessage(WM_KEYDOWN, vk, 0);
      return;
    }
  // The edits take Backspace as a character, as Windows sends it.
  if (key == XK_BackSpace) {
    host_.SendMessage(WM_CHAR, VK_BACK, 0);
    return;
  }
  // Printable ASCII as it comes from the key map; other scripts need an input method.
  for (int i = 0; i < length; ++i)
    if (text[i] >= 0x20 && text[i] < 0x7F) host_.SendMessage(WM_CHAR, static_cast<WPARAM>(text[i]), 0);
}

}  // namespace SOUI
