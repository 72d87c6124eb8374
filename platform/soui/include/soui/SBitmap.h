// Bitmaps decoded from PNG data. Decoding keeps no shared state, so icons and the avatar load on
// worker threads.
#pragma once

#include <string>
#include <vector>

#include "IBitmap.h"

namespace SOUI {

class SBitmap : public TObjRefImpl<IBitmap> {
 public:
  // One reference for the caller, or null when the file is missing or no PNG image.
  static IBitmap* LoadFromFile(const std::u16string& path);
  static IBitmap* LoadFromMemory(const void* data, size_t size);

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  const BYTE* GetPixelBits() const override { return pixels_.data(); }

 private:
  SBitmap(int width, int height, std::vector<BYTE> pixels)
      : width_(width), height_(height), pixels_(std::move(pixels)) {}
  ~SBitmap() override = default;

  int width_;
  int height_;
  std::vector<BYTE> pixels_;
};

}  // namespace SOUI
