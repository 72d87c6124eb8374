// A skin package as the kit's zip resource provider opens it at start-up, and every resource the
// index names read from it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "soui/CAutoRefPtr.h"
#include "soui/SResProviderZip.h"
#include "soui/SString.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string path = fuzzsupport::WriteScratchFile("skin.dll", data, size);
  SOUI::CAutoRefPtr<SOUI::SResProviderZip> provider;
  provider.Attach(new SOUI::SResProviderZip);
  SOUI::ZIPRES_PARAM param;
  param.ZipFile(nullptr, SOUI::S_CA2W(path, CP_UTF8));
  if (!provider->Init(param)) return 0;
  static const char16_t* const kResources[][2] = {
      {u"uidef", u"xml_init"}, {u"LAYOUT", u"XML_MAINWND"}, {u"LAYOUT", u"XML_Loading"}, {u"IMG", u"logo"},
      {u"XML", u"SYS_XML_SKIN"}, {u"layout", u"a"}, {u"img", u"b"},
  };
  for (const auto& [type, name] : kResources) {
    std::string content;
    if (provider->HasResource(type, name)) provider->GetRawBuffer(type, name, content);
  }
  return 0;
}
