// The renderer over cairo and pango: off-screen image targets, the same painter the native
// windows draw with. Runs without a display as well (screenshots, benchmarks).
#pragma once

#include <string>

#include "CAutoRefPtr.h"
#include "IRender.h"

namespace SOUI {

class SHostWnd;

class SRenderFactory_Cairo : public TObjRefImpl<IRenderFactory> {
 public:
  SRenderFactory_Cairo() = default;
  IRenderTarget* CreateRenderTarget(int width, int height) override;
  void SetImgDecoderFactory(IImgDecoderFactory* factory) override { decoder_ = factory; }
  IImgDecoderFactory* GetImgDecoderFactory() override { return decoder_; }

 private:
  ~SRenderFactory_Cairo() override = default;
  CAutoRefPtr<IImgDecoderFactory> decoder_;
};

// Paints the host window as it is now into a PNG file of its size. False with the reason in
// `error` when the window has no size or the file cannot be written. UI thread only.
bool PaintWindowToPng(SHostWnd& host, const std::string& path, std::string& error);

// The characters of the text for which pango finds a glyph in no font (0: all are drawn).
int CountUnknownGlyphs(const std::u16string& text, const std::u16string& font);

// True when DISPLAY names a reachable X display: the host windows then show as X windows. The
// first call on the UI thread opens it (or logs once that the windows stay headless).
bool IsDisplayReachable();

// The whole X screen into a PNG file; false with the reason when there is no display.
bool CaptureScreenToPng(const std::string& path, std::string& error);

}  // namespace SOUI
