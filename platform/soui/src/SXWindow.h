// The X window behind a shown host window: placed and sized as the kit says, titled with the
// caption, without the window manager's frame (the layouts draw their own), painted from an
// off-screen buffer, its mouse and keyboard turned into the kit's messages. Text comes through
// the input method where one runs. A press on the layout's caption moves the window. A window
// takes the keyboard when it appears and when it is clicked, through the window manager where
// one runs and by itself where none does; closed, it hands the keyboard back to its owner. A
// popup (menu, drop-down) takes the pointer and the keyboard while it is open, so a click
// anywhere reaches it; a tip takes no input at all. A minimised window is iconified by the
// window manager, or unmapped where none runs; the window manager's own iconify and restore
// reach the kit as SW_MINIMIZE and SW_RESTORE.
#pragma once

#include <winuser.h>

#include <X11/Xlib.h>

#include <string>

#include "SXDisplay.h"
#include "soui/SHostWnd.h"

namespace SOUI {

class SXWindow : public xdisplay::EventTarget {
 public:
  // `owner` is the X window of the owner, or 0.
  SXWindow(Display* display, SHostWnd& host, const RECT& rect, const std::string& title, Window owner,
           SHostWnd::NativeKind kind);
  ~SXWindow();
  SXWindow(const SXWindow&) = delete;
  SXWindow& operator=(const SXWindow&) = delete;

  Window Handle() const { return window_; }
  void Resize(int width, int height);
  // Minimised or restored as the host's native window now is.
  void SetIconic(bool iconic);
  // Paints the host into the buffer, then the buffer onto the window.
  void Present();
  void OnEvent(const XEvent& event) override;

 private:
  void OnButton(const XButtonEvent& event, bool press);
  void OnKey(XKeyEvent& event);
  // Sends the text typed, one WM_CHAR per UTF-16 unit as Windows does.
  void SendText(const std::string& utf8);
  // The window's place on the screen, as the server has it now, into the kit's record.
  void NotePosition();
  void BeginMove(int rootX, int rootY);
  void GrabInput();
  // Asks for the keyboard for this window, or gives it to `to`.
  void TakeFocus(Time time);
  void GiveFocus(Window to, Time time);
  bool HoldsFocus() const;
  // The window manager changed WM_STATE: the host follows an iconify or a restore of its own.
  void OnManagerState();

  Display* display_;
  SHostWnd& host_;
  Window window_;
  XIC inputContext_ = nullptr;
  Atom deleteWindow_;
  Atom wmState_;
  bool iconic_ = false;
  Window owner_;
  SHostWnd::NativeKind kind_;
  int width_, height_;
  Time lastPress_ = 0;
  int lastPressX_ = -100, lastPressY_ = -100;
  // Moving the window ourselves, where no window manager does it: the pointer's and the
  // window's places when the press began.
  bool moving_ = false;
  POINT moveFrom_{}, windowFrom_{};
};

}  // namespace SOUI
