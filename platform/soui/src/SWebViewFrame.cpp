/*
 * Keeps a web engine's pages inside a control by giving the engine an X window of its own over the
 * control's rectangle. Create opens that window under the root and hands it to the engine, which
 * makes its own window inside it. The constructor registers the frame to receive the window's
 * events and to be placed with its host. The host then calls Place on each paint and Leave when
 * its X window goes. OnEvent catches the engine's window as it appears, maps it and sizes it to
 * the frame.
 */
#include "SWebViewFrame.h"

#include "soui/SHostWnd.h"
#include "soui/SWkeApi.h"

namespace SOUI {
namespace {
// X windows take no empty size.
unsigned int Extent(int pixels) { return pixels > 0 ? static_cast<unsigned int>(pixels) : 1u; }

// The screen's pixel of the colour.
unsigned long PixelOf(Display* display, COLORREF colour) {
  XColor pixel{};
  // Each 8-bit channel times 0x101 fills the 16 bits X expects: 0xFF becomes 0xFFFF, 0x80 becomes
  // 0x8080; the red byte is the lowest of the COLORREF.
  pixel.red = static_cast<unsigned short>((colour & 0xFF) * 0x101);
  pixel.green = static_cast<unsigned short>(((colour >> 8) & 0xFF) * 0x101);
  pixel.blue = static_cast<unsigned short>(((colour >> 16) & 0xFF) * 0x101);
  // A colour the colormap cannot give falls back to white.
  if (!XAllocColor(display, DefaultColormap(display, DefaultScreen(display)), &pixel))
    return WhitePixel(display, DefaultScreen(display));
  return pixel.pixel;
}
}  // namespace

SWebViewFrame* SWebViewFrame::Create(SWindow& control, wkeWebView view, COLORREF background) {
  Display* display = xdisplay::Get();
  SHostWnd* host = control.GetHostWnd();
  auto embed = SWkeApi::Get().wkeSetNativeParent;
  // Any missing piece, including an engine without wkeSetNativeParent, means no X window is made
  // at all.
  if (!display || !host || !view || !embed) return nullptr;
  CRect rect = control.GetWindowRect();
  // Created under the root until the host's first paint places it.
  Window root = DefaultRootWindow(display);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = PixelOf(display, background);
  attributes.event_mask = SubstructureNotifyMask;
  // Extent keeps an empty control rectangle at 1x1, since X refuses a zero size.
  Window window = XCreateWindow(display, root, rect.left, rect.top, Extent(rect.Width()), Extent(rect.Height()), 0,
                                CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
  // The engine's window is made by its own connection inside this one: the server must know
  // the frame first.
  XSync(display, False);
  if (!embed(view, window, background)) {
    XDestroyWindow(display, window);
    XFlush(display);
    return nullptr;
  }
  // rect_ starts as the creation rectangle and mapped_ as false, so the first Place moves nothing
  // that is unchanged but maps the window once the control is shown.
  auto* frame = new SWebViewFrame(control, display, window, root);
  frame->view_ = view;
  frame->rect_ = rect;
  return frame;
}

SWebViewFrame::SWebViewFrame(SWindow& control, Display* display, Window window, Window host)
    : control_(control), display_(display), window_(window), parent_(host) {
  xdisplay::Attach(window_, this);
  xdisplay::AddHostedChild(control_.GetHostWnd(), this);
}

// Unregistered before the window is destroyed, so Pump finds no target for its later events.
SWebViewFrame::~SWebViewFrame() {
  xdisplay::RemoveHostedChild(control_.GetHostWnd(), this);
  xdisplay::Detach(window_);
  XDestroyWindow(display_, window_);
  XFlush(display_);
}

void SWebViewFrame::Place(Window host) {
  CRect rect = control_.GetWindowRect();
  // Shown needs the control and every ancestor visible and a non-empty rectangle; a hidden tab
  // page unmaps the frame.
  bool shown = control_.IsVisible(TRUE) && !rect.IsRectEmpty();
  // Reparent, then geometry, then mapping, each only on a change, so repeated paints send no
  // requests.
  if (parent_ != host) {
    XReparentWindow(display_, window_, host, rect.left, rect.top);
    parent_ = host;
  }
  if (!(rect == rect_)) {
    rect_ = rect;
    XMoveResizeWindow(display_, window_, rect.left, rect.top, Extent(rect.Width()), Extent(rect.Height()));
    SizeEngineWindow();
  }
  if (shown != mapped_) {
    mapped_ = shown;
    if (shown) XMapWindow(display_, window_);
    else XUnmapWindow(display_, window_);
  }
}

// Unmapped before it moves to the root; parent_ and mapped_ are reset so the next Place reparents
// and maps it again.
void SWebViewFrame::Leave() {
  Window root = DefaultRootWindow(display_);
  if (parent_ == root) return;
  XUnmapWindow(display_, window_);
  XReparentWindow(display_, window_, root, 0, 0);
  parent_ = root;
  mapped_ = false;
}

void SWebViewFrame::SizeEngineWindow() {
  // The engine's window fills the frame from its origin; wkeResize is optional and skipped when
  // the engine lacks it.
  if (engineWindow_) XMoveResizeWindow(display_, engineWindow_, 0, 0, Extent(rect_.Width()), Extent(rect_.Height()));
  if (auto resize = SWkeApi::Get().wkeResize) resize(view_, rect_.Width(), rect_.Height());
}

void SWebViewFrame::OnEvent(const XEvent& event) {
  // SubstructureNotifyMask set in Create is what delivers the engine window's creation and
  // destruction here.
  if (event.type == CreateNotify && event.xcreatewindow.parent == window_) {
    engineWindow_ = event.xcreatewindow.window;
    XMapWindow(display_, engineWindow_);
    SizeEngineWindow();
    XFlush(display_);
  } else if (event.type == DestroyNotify && event.xdestroywindow.window == engineWindow_) {
    engineWindow_ = 0;
  }
}

}  // namespace SOUI
