// The kit's renderer for now: render targets that draw nothing and measure text by an estimate
// from the font size. A real renderer replaces this class only.
#pragma once

#include "CAutoRefPtr.h"
#include "IRender.h"

namespace SOUI {

class SRenderFactory_GDI : public TObjRefImpl<IRenderFactory> {
 public:
  SRenderFactory_GDI() = default;
  IRenderTarget* CreateRenderTarget(int width, int height) override;
  void SetImgDecoderFactory(IImgDecoderFactory* factory) override { decoder_ = factory; }
  IImgDecoderFactory* GetImgDecoderFactory() override { return decoder_; }

 private:
  ~SRenderFactory_GDI() override = default;
  CAutoRefPtr<IImgDecoderFactory> decoder_;
};

}  // namespace SOUI
