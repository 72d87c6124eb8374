// The WeChat avatar's bytes, once kept as games/wxlogo.png, as the download decodes them.
#include <cstddef>
#include <cstdint>

#include "ImageFiles.h"
#include "fuzz_support.h"
#include "service_clients.h"
#include "soui/IBitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::ServiceClients();
  std::string path = fuzzsupport::WriteScratchFile("wxlogo.png", data, size);
  if (SOUI::IBitmap* image = LoadImageFile(path)) image->Release();
  return 0;
}
