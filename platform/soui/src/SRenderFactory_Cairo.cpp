/*
 * Creates Cairo image render targets, tells whether a display is open, counts glyphs the fonts
 * lack and paints a host window into a PNG file.
 */
#include "soui/SRenderFactory_Cairo.h"

#include "SRenderTarget_Cairo.h"
#include "SXDisplay.h"
#include "soui/SHostWnd.h"

namespace SOUI {

IRenderTarget* SRenderFactory_Cairo::CreateRenderTarget(int width, int height) {
  return SRenderTarget_Cairo::CreateImage(width, height);
}

bool IsDisplayReachable() { return xdisplay::Get() != nullptr; }

int CountUnknownGlyphs(const std::u16string& text, const std::u16string& font) {
  CAutoRefPtr<SRenderTarget_Cairo> target;
  // A 1x1 image is enough for a Pango layout to measure against.
  target.Attach(SRenderTarget_Cairo::CreateImage(1, 1));
  return target->CountUnknownGlyphs(text, font);
}

bool PaintWindowToPng(SHostWnd& host, const std::string& path, std::string& error) {
  // Layout runs first so the window rectangle has its current size.
  host.UpdateLayout();
  CRect rect = host.GetWindowRect();
  if (rect.IsRectEmpty()) {
    error = "the window has no size";
    return false;
  }
  CAutoRefPtr<SRenderTarget_Cairo> target;
  // The image is the window's size, and the window paints into it at that size.
  target.Attach(SRenderTarget_Cairo::CreateImage(rect.Width(), rect.Height()));
  host.Paint(target);
  return target->WriteToPng(path, error);
}

}  // namespace SOUI
