// The kit set up as start-up sets it up, over skins that a test writes: the real skin folder,
// and resources of the test's own in a temporary folder searched before it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "soui/SAdapterBase.h"
#include "soui/SApplication.h"
#include "soui/SHostWnd.h"
#include "screen_support.h"
#include "test_support.h"

namespace uitest {

class KitFixture {
 public:
  // With `realSkin`, the program's skin folder is a provider too (searched after the test's).
  // With `painting`, the renderer is cairo's and images are decoded, so windows draw pixels.
  explicit KitFixture(bool realSkin = true, bool painting = false);
  ~KitFixture();
  KitFixture(const KitFixture&) = delete;
  KitFixture& operator=(const KitFixture&) = delete;

  // A resource of the test's own skin; call Publish once all are added.
  void Add(const std::string& type, const std::string& name, const std::string& content);
  void Publish();

  SOUI::SApplication& App() { return *app_; }

 private:
  testsupport::TempFolder folder_{"parvo-ui"};
  std::vector<std::string> entries_;
  std::unique_ptr<SOUI::SApplication> app_;
};

// Items of one text each: the template's "label" shows it.
class TextAdapter : public SOUI::SAdapterBase {
 public:
  explicit TextAdapter(std::vector<std::u16string> texts) : texts_(std::move(texts)) {}
  int GetItemCount() override { return static_cast<int>(texts_.size()); }
  void BindItemView(int position, SOUI::SItemPanel* item, pugi::xml_node xmlTemplate) override;

 private:
  std::vector<std::u16string> texts_;
};

// A key pressed on the host window with Shift and Ctrl as asked, as the keyboard sends it.
void PressKey(SOUI::SHostWnd& host, WPARAM key, bool shift = false, bool control = false);

}  // namespace uitest
