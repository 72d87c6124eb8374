// What a test driver sees of the UI thread's windows, as JSON: the open host windows and the
// control tree of one of them. UI thread only.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace SOUI {
class SHostWnd;
class SWindow;
class SMenu;
}  // namespace SOUI

namespace automation {

class UiSnapshot {
 public:
  // `messageBoxLayout` is the name template message boxes are reported under; the system's
  // box is "MessageBoxW".
  explicit UiSnapshot(std::string messageBoxLayout) : messageBoxLayout_(std::move(messageBoxLayout)) {}

  // The layout name of a window: "XML_Loading" for "LAYOUT:XML_Loading".
  std::string LayoutName(SOUI::SHostWnd& host) const;
  // The newest open window of the layout, or null.
  SOUI::SHostWnd* FindWindow(const std::string& layout) const;

  // With `fileChooserOpen`, the open file chooser is listed as "GetOpenFileNameW".
  nlohmann::json Windows(const SOUI::SMenu* openMenu, bool fileChooserOpen) const;
  // The window's fields and, with `depth` other than 0, its children (-1: all levels).
  static nlohmann::json Control(SOUI::SWindow& window, int depth);
  static nlohmann::json Attributes(SOUI::SWindow& window);

 private:
  std::string messageBoxLayout_;
};

// UTF-16 to UTF-8 and back, for the JSON side.
std::string Utf8(const std::u16string& text);
std::u16string Utf16(const std::string& text);

}  // namespace automation
