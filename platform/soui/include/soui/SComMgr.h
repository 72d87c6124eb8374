// The component manager: picks the image decoder by its name.
#pragma once

#include <string>

#include <windows.h>

#include "IObjRef.h"

namespace SOUI {

class SComMgr {
 public:
  // Known names: "imgdecoder-wic", "imgdecoder-stb", "imgdecoder-png", "imgdecoder-gdip". They
  // all decode through the one PNG decoder of this system.
  explicit SComMgr(const char16_t* imgDecoderName = u"imgdecoder-gdip") : decoderName_(imgDecoderName) {}
  // One reference in *object; FALSE for an unknown name.
  BOOL CreateImgDecoder(IObjRef** object);

 private:
  std::u16string decoderName_;
};

}  // namespace SOUI
