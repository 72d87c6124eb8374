/*
 * With an X display, text goes through the display's clipboard as UTF-8. Without one, it is kept
 * in a per-thread string.
 */
#include "SClipboard.h"

#include "SXDisplay.h"
#include "soui/SString.h"

namespace SOUI::clipboard {
namespace {
std::u16string& LocalText() {
  thread_local std::u16string text;
  return text;
}
}  // namespace

void SetText(const std::u16string& text) {
  LocalText() = text;
  if (xdisplay::Get()) xdisplay::OwnClipboard(S_CW2A(text, CP_UTF8));
}

bool GetText(std::u16string& text) {
  if (!xdisplay::Get()) {
    text = LocalText();
    // Headless, an empty stored string counts as no text.
    return !text.empty();
  }
  std::string utf8;
  if (!xdisplay::ReadClipboard(utf8)) return false;
  text = S_CA2W(utf8, CP_UTF8);
  return true;
}

}  // namespace SOUI::clipboard
