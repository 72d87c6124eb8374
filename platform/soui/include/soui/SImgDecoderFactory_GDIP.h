// The image decoder the component manager hands out: PNG through libpng.
#pragma once

#include <string>

#include "IRender.h"

namespace SOUI {

class SImgDecoderFactory_GDIP : public TObjRefImpl<IImgDecoderFactory> {
 public:
  explicit SImgDecoderFactory_GDIP(std::u16string name) : name_(std::move(name)) {}
  IBitmap* DecodeFile(const std::u16string& path) override;
  IBitmap* DecodeMemory(const void* data, size_t size) override;
  LPCWSTR GetDescription() const override { return name_.c_str(); }

 private:
  ~SImgDecoderFactory_GDIP() override = default;
  std::u16string name_;
};

}  // namespace SOUI
