// Everything the windows draw goes through these interfaces. The kit ships a renderer that draws
// nothing (headless runs and tests); a real one plugs in by implementing them, without any
// change to the windows.
#pragma once

#include <string>

#include <winuser.h>

#include "IBitmap.h"

namespace SOUI {

struct IRenderTarget : IObjRef {
  virtual void FillRect(const RECT& rect, COLORREF color) = 0;
  virtual void DrawBitmap(const RECT& dest, IBitmap* bitmap, BYTE alpha) = 0;
  // `font` is the kit's font text, such as "face:微软雅黑,size:12".
  virtual void DrawText(const std::u16string& text, const RECT& rect, const std::u16string& font, COLORREF color,
                        UINT format) = 0;
  virtual SIZE MeasureText(const std::u16string& text, const std::u16string& font) = 0;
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
