// The whole X screen as a PNG file, for a look at every window at once.
#include <X11/Xlib.h>
#include <cairo-xlib.h>

#include "soui/SRenderFactory_Cairo.h"

namespace SOUI {

// Opens its own connection to the default display, so no window of the program is needed. Every
// object it creates is released before returning, whether the write succeeds or fails.
bool CaptureScreenToPng(const std::string& path, std::string& error) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    error = "no X display to take the screen from";
    return false;
  }
  int screen = DefaultScreen(display);
  int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
  cairo_surface_t* root = cairo_xlib_surface_create(display, RootWindow(display, screen),
                                                    DefaultVisual(display, screen), width, height);
  // Copied into an image surface, which the PNG writer takes; RGB24 stores no alpha, so the PNG is
  // opaque.
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(image);
  cairo_set_source_surface(cr, root, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_status_t status = cairo_surface_write_to_png(image, path.c_str());
  cairo_surface_destroy(image);
  cairo_surface_destroy(root);
  XCloseDisplay(display);
  if (status == CAIRO_STATUS_SUCCESS) return true;
  // The cairo status text becomes the error, for example when the path can't be written.
  error = cairo_status_to_string(status);
  return false;
}

}  // namespace SOUI
