// What the tests of the windows read from the screen and its screenshots: PNG files' pixels,
// and a virtual X server of the test's own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <winuser.h>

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
