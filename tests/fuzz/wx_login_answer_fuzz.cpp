// The WeChat login page's answer as "onlogin" reads it: the dialog is made and initialised as
// DoModal does (its view on the API host's login page, "onlogin" bound in the web engine), and
// the page calls "onlogin" with the input, as UTF-8 text, through the engine. The application
// state and sys.ini the sign-in stores into live in the scratch folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "CApp.h"
#include "CINIConfig.h"
#include "Cwxlogin.h"
#include "fuzz_support.h"
#include "kit_app.h"
#include "soui/SString.h"
#include "soui/SWkeWebkit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::StartKit();
  static const bool state = [] {
    // sys.ini is the working folder's.
    if (chdir(fuzzsupport::ScratchFolder().c_str()) != 0) std::abort();
    new CApp;
    new CINIConfig;
    return true;
  }();
  (void)state;
  Cwxlogin dialog;
  if (!dialog.Create()) __builtin_trap();
  dialog.SendMessage(WM_INITDIALOG, 0, 0);
  auto* view = dialog.FindChildByName2<SOUI::SWkeWebkit>(u"wxbview");
  if (!view) __builtin_trap();
  std::u16string answer = SOUI::S_CA2W(fuzzsupport::Text(data, size), CP_UTF8);
  const WCHAR* args[] = {answer.c_str()};
  if (!SOUI::SWkeApi::Get().wkeRunPageFunction(view->GetWebView(), "onlogin", args, 1, nullptr)) __builtin_trap();
  dialog.DestroyWindow();
  return 0;
}
