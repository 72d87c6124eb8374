// A line of the automation socket as the server reads it on the UI thread, with one small window
// open (a combo box of three items and a web view among its controls) and a file chooser waiting
// for its answer; the action a request leaves runs as the server runs it. Screenshots are left
// out: their path is the driver's to choose, and a fuzz run writes no files where it pleases.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AutomationCommands.h"
#include "UiSnapshot.h"
#include "control/Replies.h"
#include "fuzz_support.h"
#include "kit_app.h"
#include "soui/SHostWnd.h"
#include "soui/SWkeApi.h"

namespace {

// A page function for "page-call" to reach, reading its arguments as a bound function does.
jsValue PageFunction(jsExecState state) {
  for (int i = 0; i < jsArgCount(state); ++i) std::u16string(jsToStringW(state, jsArg(state, i)));
  return jsUndefined();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::StartKit();
  static const bool bound = (jsBindFunction("fuzz_page", &PageFunction, 1), true);
  (void)bound;
  std::string line = fuzzsupport::Text(data, size);
  if (line.find("screenshot") != std::string::npos) return 0;
  static automation::UiSnapshot snapshot("messagebox");
  static const std::vector<SOUI::SMessageBoxImpl*> boxes;
  automation::FileChooserWait chooser;
  chooser.open = true;
  SOUI::SHostWnd window(u"LAYOUT:fuzz_window");
  if (!window.Create()) __builtin_trap();
  fuzzsupport::FillCombo(window);
  nlohmann::json request;
  automation::CommandOutcome outcome =
      automation::ReadRequest(line, automation::CommandContext{snapshot, boxes, nullptr, false, chooser}, request);
  if (outcome.action) outcome.action();
  control::ReplyLine(outcome.reply);  // as the server sends it
  window.DestroyWindow();
  return 0;
}
