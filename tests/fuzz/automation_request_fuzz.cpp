// A line of the automation socket as the server reads it on the UI thread, with one small window
// open; the action a request leaves runs as the server runs it. Screenshots are left out: their
// path is the driver's to choose, and a fuzz run writes no files where it pleases.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AutomationCommands.h"
#include "UiSnapshot.h"
#include "fuzz_support.h"
#include "kit_app.h"
#include "soui/SHostWnd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::StartKit();
  std::string line = fuzzsupport::Text(data, size);
  if (line.find("screenshot") != std::string::npos) return 0;
  static automation::UiSnapshot snapshot("messagebox");
  static const std::vector<SOUI::SMessageBoxImpl*> boxes;
  static automation::FileChooserWait chooser;
  SOUI::SHostWnd window(u"LAYOUT:fuzz_window");
  if (!window.Create()) __builtin_trap();
  nlohmann::json request;
  automation::CommandOutcome outcome =
      automation::ReadRequest(line, automation::CommandContext{snapshot, boxes, nullptr, false, chooser}, request);
  if (outcome.action) outcome.action();
  outcome.reply.dump();  // as the server sends it
  window.DestroyWindow();
  return 0;
}
