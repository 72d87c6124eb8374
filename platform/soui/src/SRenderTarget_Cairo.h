// A render target over a cairo surface: an off-screen image (screenshots, benchmarks) or the
// back buffer of a native window. Text goes through pango with the faces of the layouts mapped
// onto the CJK font through fontconfig. UI thread only, as all painting.
#pragma once

#include <cairo.h>

#include <map>
#include <string>

#include "soui/CAutoRefPtr.h"
#include "soui/IRender.h"

typedef struct _PangoLayout PangoLayout;

namespace SOUI {

class SRenderTarget_Cairo : public TObjRefImpl<IRenderTarget> {
 public:
  // Takes a reference of the surface.
  explicit SRenderTarget_Cairo(cairo_surface_t* surface);
  // An off-screen image of the size, transparent at first.
  static SRenderTarget_Cairo* CreateImage(int width, int height);

  void FillRect(const RECT& rect, COLORREF color) override;
  void FillRoundRect(const RECT& rect, int radius, COLORREF color) override;
  void DrawFrame(const RECT& rect, int radius, int width, COLORREF color) override;
  void DrawLine(const POINT& from, const POINT& to, int width, COLORREF color) override;
  void DrawBitmap(const RECT& dest, IBitmap* bitmap, BYTE alpha) override;
  void DrawBitmapPart(const RECT& dest, IBitmap* bitmap, const RECT& source, BYTE alpha, bool tile) override;
  void DrawText(const std::u16string& text, const RECT& rect, const std::u16string& font, COLORREF color,
                UINT format) override;
  SIZE MeasureText(const std::u16string& text, const std::u16string& font) override;
  void PushClip(const RECT& rect) override;
  void PopClip() override;

  cairo_surface_t* GetSurface() const { return surface_; }
  // The glyphs pango could not find in any font for the text (0: every character has one).
  int CountUnknownGlyphs(const std::u16string& text, const std::u16string& font);
  // False with the reason in `error` when the file could not be written.
  bool WriteToPng(const std::string& path, std::string& error);

 private:
  ~SRenderTarget_Cairo() override;
  void SetColor(COLORREF color);
  void RoundedPath(double x, double y, double width, double height, double radius);
  cairo_surface_t* SurfaceOf(IBitmap* bitmap);
  // One reference for the caller (g_object_unref).
  PangoLayout* MakeLayout(const std::u16string& text, const std::u16string& font);

  cairo_surface_t* surface_;
  cairo_t* cr_;
  // The bitmaps drawn so far, converted once per target; the reference keeps the key valid.
  std::map<IBitmap*, std::pair<CAutoRefPtr<IBitmap>, cairo_surface_t*>> bitmaps_;
};

}  // namespace SOUI
