/*
 * Implements the render target on a Cairo ARGB image surface. Text goes through Pango, with
 * fontconfig aliases loaded once so the layouts' Windows face names resolve to installed fonts.
 * Bitmaps are converted to premultiplied Cairo surfaces on first use and cached per bitmap until
 * the target is destroyed. PushClip and PopClip pair as Cairo save and restore, and WriteToPng
 * saves the surface.
 */
#include "SRenderTarget_Cairo.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <mutex>

#include "SFontSpec.h"
#include "soui/SString.h"

namespace SOUI {
namespace {

// The layouts name the faces of the Windows desktop; here they are the CJK font from Debian,
// which has Latin glyphs as well. Loaded into fontconfig before pango opens its first font.
constexpr const char kFaceAliases[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <alias binding="same"><family>微软雅黑</family><prefer><family>Noto Sans CJK SC</family></prefer></alias>
  <alias binding="same"><family>Microsoft YaHei</family><prefer><family>Noto Sans CJK SC</family></prefer></alias>
  <alias binding="same"><family>黑体</family><prefer><family>Noto Sans CJK SC</family></prefer></alias>
  <alias binding="same"><family>SimHei</family><prefer><family>Noto Sans CJK SC</family></prefer></alias>
  <alias binding="same"><family>宋体</family><prefer><family>Noto Serif CJK SC</family><family>Noto Sans CJK SC</family></prefer></alias>
  <alias binding="same"><family>SimSun</family><prefer><family>Noto Serif CJK SC</family><family>Noto Sans CJK SC</family></prefer></alias>
  <alias binding="same"><family>Parvo UI</family><prefer><family>Noto Sans CJK SC</family></prefer></alias>
</fontconfig>
)";
// The face for text whose font names none.
constexpr const char kDefaultFace[] = "Parvo UI";

// call_once loads the aliases into the current fontconfig configuration once per process, before
// any target creates a layout.
void LoadFaceAliases() {
  static std::once_flag once;
  std::call_once(once, [] {
    FcInit();
    FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(kFaceAliases), FcTrue);
  });
}

// A channel as 0..1 from the byte at the shift; red is the low byte and alpha byte 24, so
// 0xFF0000FF is opaque red.
double Channel(COLORREF color, int shift) { return ((color >> shift) & 0xFF) / 255.0; }

}  // namespace

SRenderTarget_Cairo::SRenderTarget_Cairo(cairo_surface_t* surface)
    : surface_(cairo_surface_reference(surface)), cr_(cairo_create(surface)) {
  LoadFaceAliases();
}

SRenderTarget_Cairo* SRenderTarget_Cairo::CreateImage(int width, int height) {
  // A zero or negative side becomes 1, so a surface is made for empty sizes too.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width > 0 ? width : 1, height > 0 ? height : 1);
  auto* target = new SRenderTarget_Cairo(surface);
  cairo_surface_destroy(surface);
  return target;
}

SRenderTarget_Cairo::~SRenderTarget_Cairo() {
  // The cached surfaces go with the target; the map's smart pointers keep each bitmap alive until
  // then.
  for (auto& [key, entry] : bitmaps_) cairo_surface_destroy(entry.second);
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

void SRenderTarget_Cairo::SetColor(COLORREF color) {
  cairo_set_source_rgba(cr_, Channel(color, 0), Channel(color, 8), Channel(color, 16), Channel(color, 24));
}

void SRenderTarget_Cairo::RoundedPath(double x, double y, double width, double height, double radius) {
  // The radius is capped at half the shorter side: a 40x10 rectangle with radius 8 uses 5.
  radius = std::min(radius, std::min(width, height) / 2);
  // A radius of 0, as FillRect passes, gives a plain rectangle.
  if (radius <= 0) {
    cairo_rectangle(cr_, x, y, width, height);
    return;
  }
  constexpr double kQuarter = 1.5707963267948966;
  cairo_new_sub_path(cr_);
  // Four quarter arcs, clockwise from the top-right corner through bottom-right, bottom-left and
  // top-left; close_path adds the last edge.
  cairo_arc(cr_, x + width - radius, y + radius, radius, -kQuarter, 0);
  cairo_arc(cr_, x + width - radius, y + height - radius, radius, 0, kQuarter);
  cairo_arc(cr_, x + radius, y + height - radius, radius, kQuarter, 2 * kQuarter);
  cairo_arc(cr_, x + radius, y + radius, radius, 2 * kQuarter, 3 * kQuarter);
  cairo_close_path(cr_);
}

void SRenderTarget_Cairo::FillRect(const RECT& rect, COLORREF color) { FillRoundRect(rect, 0, color); }

void SRenderTarget_Cairo::FillRoundRect(const RECT& rect, int radius, COLORREF color) {
  // An empty or inverted rectangle draws nothing.
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  RoundedPath(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, radius);
  SetColor(color);
  cairo_fill(cr_);
}

void SRenderTarget_Cairo::DrawFrame(const RECT& rect, int radius, int width, COLORREF color) {
  if (width <= 0 || rect.right <= rect.left || rect.bottom <= rect.top) return;
  double half = width / 2.0;
  // A stroke straddles its path, so the path is inset by half the width to keep the line inside
  // the rectangle: width 1 on 0..100 strokes along 0.5..99.5.
  RoundedPath(rect.left + half, rect.top + half, rect.right - rect.left - width, rect.bottom - rect.top - width, radius);
  SetColor(color);
  cairo_set_line_width(cr_, width);
  cairo_stroke(cr_);
}

void SRenderTarget_Cairo::DrawLine(const POINT& from, const POINT& to, int width, COLORREF color) {
  // Odd widths sit on pixel centres, so a one-pixel line is one pixel wide.
  double offset = width % 2 ? 0.5 : 0;
  cairo_move_to(cr_, from.x + offset, from.y + offset);
  cairo_line_to(cr_, to.x + offset, to.y + offset);
  SetColor(color);
  cairo_set_line_width(cr_, width > 0 ? width : 1);
  cairo_stroke(cr_);
}

cairo_surface_t* SRenderTarget_Cairo::SurfaceOf(IBitmap* bitmap) {
  auto found = bitmaps_.find(bitmap);
  // The conversion runs once per bitmap pointer; later draws reuse the cached surface.
  if (found != bitmaps_.end()) return found->second.second;
  int width = bitmap->Width(), height = bitmap->Height();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // Flushed before its pixel data is written directly.
  cairo_surface_flush(surface);
  unsigned char* rows = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  const BYTE* source = bitmap->GetPixelBits();
  // Cairo wants premultiplied ARGB in native words; the kit decodes to straight RGBA bytes.
  for (int y = 0; y < height; ++y) {
    // Rows are stride apart, which can be more than width * 4 bytes.
    auto* row = reinterpret_cast<uint32_t*>(rows + y * stride);
    for (int x = 0; x < width; ++x) {
      const BYTE* p = source + (static_cast<size_t>(y) * width + x) * 4;
      uint32_t a = p[3];
      // Premultiplied by alpha: red 200 at alpha 128 stores 200 * 128 / 255 = 100.
      uint32_t r = p[0] * a / 255, g = p[1] * a / 255, b = p[2] * a / 255;
      row[x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  // Marked dirty so Cairo reads the pixels written behind its back.
  cairo_surface_mark_dirty(surface);
  bitmaps_.emplace(bitmap, std::make_pair(CAutoRefPtr<IBitmap>(bitmap), surface));
  return surface;
}

void SRenderTarget_Cairo::DrawBitmap(const RECT& dest, IBitmap* bitmap, BYTE alpha) {
  if (bitmap) DrawBitmapPart(dest, bitmap, RECT{0, 0, bitmap->Width(), bitmap->Height()}, alpha, false);
}

void SRenderTarget_Cairo::DrawBitmapPart(const RECT& dest, IBitmap* bitmap, const RECT& source, BYTE alpha, bool tile) {
  int sourceWidth = source.right - source.left, sourceHeight = source.bottom - source.top;
  int destWidth = dest.right - dest.left, destHeight = dest.bottom - dest.top;
  if (!bitmap || sourceWidth <= 0 || sourceHeight <= 0 || destWidth <= 0 || destHeight <= 0) return;
  // A source rectangle reaching outside the bitmap draws nothing.
  if (source.left < 0 || source.top < 0 || source.right > bitmap->Width() || source.bottom > bitmap->Height()) return;
  cairo_surface_t* part =
      cairo_surface_create_for_rectangle(SurfaceOf(bitmap), source.left, source.top, sourceWidth, sourceHeight);
  cairo_save(cr_);
  cairo_rectangle(cr_, dest.left, dest.top, destWidth, destHeight);
  // The clip keeps tiling and padding inside the destination.
  cairo_clip(cr_);
  cairo_translate(cr_, dest.left, dest.top);
  // Stretching scales the source to the destination: a 10-wide part in 30 pixels scales by 3.
  if (!tile) cairo_scale(cr_, static_cast<double>(destWidth) / sourceWidth, static_cast<double>(destHeight) / sourceHeight);
  cairo_set_source_surface(cr_, part, 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cr_);
  // Padding keeps a stretched part's edges from fading into what lies beside it in the image.
  cairo_pattern_set_extend(pattern, tile ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
  // Tiles and 1:1 copies take nearest sampling so pixels stay sharp; stretched parts keep Cairo's
  // default filter.
  if (tile || (destWidth == sourceWidth && destHeight == sourceHeight)) cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  // alpha 255 paints fully opaque, and 128 at about half.
  cairo_paint_with_alpha(cr_, alpha / 255.0);
  cairo_restore(cr_);
  // Only the view is destroyed; the cached surface stays for later draws.
  cairo_surface_destroy(part);
}

PangoLayout* SRenderTarget_Cairo::MakeLayout(const std::u16string& text, const std::u16string& font) {
  SFontSpec spec = SFontSpec::Parse(font);
  PangoLayout* layout = pango_cairo_create_layout(cr_);
  PangoFontDescription* description = pango_font_description_new();
  // A font that names no face gets kDefaultFace, which the aliases map to an installed font.
  std::string face = spec.face.empty() ? kDefaultFace : S_CW2A(spec.face, CP_UTF8);
  pango_font_description_set_family(description, face.c_str());
  // The size is taken as pixels, scaled by PANGO_SCALE into Pango units.
  pango_font_description_set_absolute_size(description, spec.size * PANGO_SCALE);
  pango_font_description_set_weight(description, spec.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(description, spec.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout, description);
  // Pango keeps its own copy of the description, so it is freed here.
  pango_font_description_free(description);
  if (spec.underline || spec.strike) {
    PangoAttrList* attributes = pango_attr_list_new();
    if (spec.underline) pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (spec.strike) pango_attr_list_insert(attributes, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
  }
  std::string utf8 = S_CW2A(text, CP_UTF8);
  pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
  return layout;
}

void SRenderTarget_Cairo::DrawText(const std::u16string& text, const RECT& rect, const std::u16string& font,
                                   COLORREF color, UINT format) {
  int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (text.empty() || width <= 0 || height <= 0) return;
  PangoLayout* layout = MakeLayout(text, font);
  // The rectangle's width bounds the layout for alignment, wrapping and the ellipsis.
  pango_layout_set_width(layout, width * PANGO_SCALE);
  if (format & DT_WORDBREAK) {
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    // Lines that do not fit end the text with an ellipsis rather than a line cut in half.
    pango_layout_set_height(layout, height * PANGO_SCALE);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  } else {
    // Line breaks in the text do not start new lines; the text stays on one line and is cut with
    // an ellipsis.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  }
  // DT_CENTER wins when both DT_CENTER and DT_RIGHT are set.
  pango_layout_set_alignment(layout, format & DT_CENTER  ? PANGO_ALIGN_CENTER
                                     : format & DT_RIGHT ? PANGO_ALIGN_RIGHT
                                                         : PANGO_ALIGN_LEFT);
  int textWidth = 0, textHeight = 0;
  pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
  double top = rect.top;
  // Centring a 17-high text in 30 moves it down 6.5; DT_BOTTOM sets it on the bottom edge.
  if (format & DT_VCENTER) top += (height - textHeight) / 2.0;
  else if (format & DT_BOTTOM) top += height - textHeight;
  cairo_save(cr_);
  cairo_rectangle(cr_, rect.left, rect.top, width, height);
  // Text taller than the rectangle is cut at its edges.
  cairo_clip(cr_);
  SetColor(color);
  cairo_move_to(cr_, rect.left, top);
  pango_cairo_show_layout(cr_, layout);
  cairo_restore(cr_);
  g_object_unref(layout);
}

SIZE SRenderTarget_Cairo::MeasureText(const std::u16string& text, const std::u16string& font) {
  // An empty text is measured as a space so its height is one line's, and its width is reported as
  // 0.
  PangoLayout* layout = MakeLayout(text.empty() ? u" " : text, font);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  return SIZE{text.empty() ? 0 : width, height};
}

int SRenderTarget_Cairo::CountUnknownGlyphs(const std::u16string& text, const std::u16string& font) {
  PangoLayout* layout = MakeLayout(text, font);
  // Counts glyphs the chosen fonts could not supply for this text.
  int unknown = pango_layout_get_unknown_glyphs_count(layout);
  g_object_unref(layout);
  return unknown;
}

void SRenderTarget_Cairo::PushClip(const RECT& rect) {
  // Each PushClip needs a PopClip, since the restore also undoes any other Cairo state set after
  // the save.
  cairo_save(cr_);
  cairo_rectangle(cr_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  cairo_clip(cr_);
}

void SRenderTarget_Cairo::PopClip() { cairo_restore(cr_); }

bool SRenderTarget_Cairo::WriteToPng(const std::string& path, std::string& error) {
  // Flushed so pending drawing reaches the surface before it is written out.
  cairo_surface_flush(surface_);
  cairo_status_t status = cairo_surface_write_to_png(surface_, path.c_str());
  if (status == CAIRO_STATUS_SUCCESS) return true;
  // The error text is Cairo's description of the failed status.
  error = cairo_status_to_string(status);
  return false;
}

}  // namespace SOUI
