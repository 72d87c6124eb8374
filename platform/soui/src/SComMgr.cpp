/*
 * Accepts any of four decoder names and builds the same GDIP factory, keeping the name; any other
 * name yields null and FALSE.
 */
#include "soui/SComMgr.h"

#include "soui/SImgDecoderFactory_GDIP.h"

namespace SOUI {

BOOL SComMgr::CreateImgDecoder(IObjRef** object) {
  if (!object) return FALSE;
  for (const char16_t* known : {u"imgdecoder-wic", u"imgdecoder-stb", u"imgdecoder-png", u"imgdecoder-gdip"}) {
    if (decoderName_ == known) {
      *object = new SImgDecoderFactory_GDIP(decoderName_);
      return TRUE;
    }
  }
  *object = nullptr;
  return FALSE;
}

}  // namespace SOUI
