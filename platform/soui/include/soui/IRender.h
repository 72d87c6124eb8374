// Everything the windows draw goes through these interfaces. The kit ships a renderer that draws
// nothing (headless runs and tests) and one over cairo and pango (the screen and screenshots);
// the windows draw the same way on either.
#pragma once

#include <string>

#include <winuser.h>

#include "IBitmap.h"

namespace SOUI {

// Colours carry their alpha in the top byte (RGBA); 0 there is fully transparent.
struct IRenderTarget : IObjRef {
  virtual void FillRect(const RECT& rect, COLORREF color) = 0;
  // Rounded when radius > 0.
  virtual void FillRoundRect(const RECT& rect, int radius, COLORREF color) = 0;
  // A frame of `width` pixels just inside the rectangle.
  virtual void DrawFrame(const RECT& rect, int radius, int width, COLORREF color) = 0;
  virtual void DrawLine(const POINT& from, const POINT& to, int width, COLORREF color) = 0;
  // The whole bitmap stretched over `dest`.
  virtual void DrawBitmap(const RECT& dest, IBitmap* bitmap, BYTE alpha) = 0;
  // The part `source` of the bitmap over `dest`, stretched, or tiled from dest's top left.
  virtual void DrawBitmapPart(const RECT& dest, IBitmap* bitmap, const RECT& source, BYTE alpha, bool tile) = 0;
  // `font` is the kit's font text, such as "face:微软雅黑,size:12,bold:1"; `format` takes the
  // DT_ flags (alignment, single line or word break, end ellipsis).
  virtual void DrawText(const std::u16string& text, const RECT& rect, const std::u16string& font, COLORREF color,
                        UINT format) = 0;
  virtual SIZE MeasureText(const std::u16string& text, const std::u16string& font) = 0;
  // Clips to the rectangle inside the current clip until the matching PopClip.
  virtual void PushClip(const RECT& rect) = 0;
  virtual void PopClip() = 0;
};

struct IImgDecoderFactory : IObjRef {
  // One reference for the caller, or null. Safe on any thread.
  virtual IBitmap* DecodeFile(const std::u16string& path) = 0;
  virtual IBitmap* DecodeMemory(const void* data, size_t size) = 0;
  virtual LPCWSTR GetDescription() const = 0;
};

struct IRenderFactory : IObjRef {
  // One reference for the caller.
  virtual IRenderTarget* CreateRenderTarget(int width, int height) = 0;
  virtual void SetImgDecoderFactory(IImgDecoderFactory* factory) = 0;
  virtual IImgDecoderFactory* GetImgDecoderFactory() = 0;
};

}  // namespace SOUI
