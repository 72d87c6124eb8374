#include "service_clients.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

#include "CApp.h"
#include "CDownload.h"
#include "CINIConfig.h"
#include "Curl.h"
#include "fuzz_support.h"
#include "soui/CAutoRefPtr.h"
#include "soui/SApplication.h"
#include "soui/SImgDecoderFactory_GDIP.h"
#include "soui/SRenderFactory_GDI.h"

namespace fuzzsupport {

Curl& ServiceClients() {
  static Curl* curl = [] {
    setenv("PARVO_AES_KEY", kCipherKey, 1);
    // sys.ini is the working folder's.
    if (chdir(ScratchFolder().c_str()) != 0) std::abort();
    SOUI::CAutoRefPtr<SOUI::IRenderFactory> render;
    render.Attach(new SOUI::SRenderFactory_GDI);
    SOUI::CAutoRefPtr<SOUI::IImgDecoderFactory> decoder;
    decoder.Attach(new SOUI::SImgDecoderFactory_GDIP(u"imgdecoder-gdip"));
    render->SetImgDecoderFactory(decoder);
    new SOUI::SApplication(render, nullptr, u"parvo_fuzz");
    new CApp;
    new CINIConfig;
    auto* made = new Curl;
    // The icons are fetched once per process: that once is spent here, on no addresses, so that
    // no list the fuzzer makes up sends a request anywhere.
    auto* download = new CDownload;
    download->SetIconUrls({});
    download->startdownload_ico();
    return made;
  }();
  return *curl;
}

}  // namespace fuzzsupport
