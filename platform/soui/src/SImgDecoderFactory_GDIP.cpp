/*
 * Decodes an image from a file path or an in-memory buffer by passing it straight to SBitmap's
 * loaders.
 */
#include "soui/SImgDecoderFactory_GDIP.h"

#include "soui/SBitmap.h"

namespace SOUI {

IBitmap* SImgDecoderFactory_GDIP::DecodeFile(const std::u16string& path) { return SBitmap::LoadFromFile(path); }

IBitmap* SImgDecoderFactory_GDIP::DecodeMemory(const void* data, size_t size) {
  return SBitmap::LoadFromMemory(data, size);
}

}  // namespace SOUI
