// A layout of the skin as a host window loads it when it is created, and the window laid out.
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "kit_app.h"
#include "soui/SHostWnd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::StartKit();
  std::ofstream(fuzzsupport::FuzzLayoutPath(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  SOUI::SHostWnd host(u"LAYOUT:fuzz_layout");
  if (!host.Create()) return 0;
  host.UpdateLayout();
  host.DestroyWindow();
  return 0;
}
