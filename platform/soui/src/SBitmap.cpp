/*
 * Decodes PNG data from memory or from a file into tightly packed RGBA pixels, using libpng's
 * simplified API. Empty input, unreadable files and decode errors all return null.
 */
#include "soui/SBitmap.h"

#include <png.h>

#include <fstream>
#include <iterator>

#include "soui/SString.h"

namespace SOUI {

IBitmap* SBitmap::LoadFromMemory(const void* data, size_t size) {
  if (!data || size == 0) return nullptr;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return nullptr;
  image.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE for RGBA is width times height times 4 bytes. The row stride of 0 passed to
  // finish_read means rows packed without padding.
  std::vector<BYTE> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    // Releases libpng's read state before returning null.
    png_image_free(&image);
    return nullptr;
  }
  return new SBitmap(static_cast<int>(image.width), static_cast<int>(image.height), std::move(pixels));
}

IBitmap* SBitmap::LoadFromFile(const std::u16string& path) {
  // The UTF-16 path is converted to UTF-8 to open the stream.
  std::ifstream file(S_CW2A(path, CP_UTF8), std::ios::binary);
  if (!file) return nullptr;
  std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return LoadFromMemory(data.data(), data.size());
}

}  // namespace SOUI
