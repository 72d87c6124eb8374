// What the tests of the windows read from the screen and its screenshots: PNG files' pixels,
// and a virtual X server of the test's own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <winuser.h>

#include "test_support.h"

// Xlib's display, kept out of the headers that include this one (its macros clash).
struct _XDisplay;

namespace uitest {

// A PNG file's pixels as straight RGBA bytes; empty (width 0) when it cannot be read.
struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
  const unsigned char* At(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};
Image ReadPng(const std::string& path);
// Two pixels whose red, green and blue each differ by no more than the tolerance.
bool SameColor(const unsigned char* a, const unsigned char* b, int tolerance = 2);
// The pixel of picture `state` of a strip of `states` pictures side by side, as it shows at
// `point` when the picture is stretched over `dest`.
const unsigned char* StripPixel(const Image& strip, int states, int state, const RECT& dest, POINT point);

// The X windows of a display as a window manager or a task bar sees them, through a
// connection of the test's own.
class ScreenWindows {
 public:
  explicit ScreenWindows(const std::string& display);
  ~ScreenWindows();
  ScreenWindows(const ScreenWindows&) = delete;
  ScreenWindows& operator=(const ScreenWindows&) = delete;

  bool Opened() const { return display_ != nullptr; }
  // Whether a window manager runs: it owns the selection WM_S0.
  bool ManagerRuns();
  // The first window with that title (_NET_WM_NAME), in a manager's frame or not; 0 when none.
  unsigned long Find(const std::string& title);
  // The window's children, bottom first.
  std::vector<unsigned long> Children(unsigned long window);
  // The window manager's state of the window (WM_STATE: 1 normal, 3 iconic); -1 when none.
  long ManagerState(unsigned long window);
  bool Viewable(unsigned long window);
  // The window's place on the screen.
  RECT OnScreen(unsigned long window);

 private:
  std::string TitleOf(unsigned long window);

  _XDisplay* display_;
};

// openbox on the display, ended at destruction. Running() once it has taken the screen.
class WindowManager {
 public:
  explicit WindowManager(const std::string& display);
  bool Running() const { return running_; }
  std::string Errors() const { return process_.Errors(); }

 private:
  testsupport::ChildProcess process_;
  bool running_ = false;
};

// Xvfb on a display number nobody holds, ended at destruction; when another server takes the
// number first, the next one is tried. Display() is empty when none started.
class XServer {
 public:
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  const std::string& Display() const { return display_; }

 private:
  void Stop();
  pid_t pid_ = -1;
  int claim_ = -1;  // the file lock that makes the display number ours
  std::string display_;
};

}  // namespace uitest
