// The kit set up as start-up sets it up, over skins that a test writes: the real skin folder,
// and resources of the test's own in a temporary folder searched before it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "soui/SAdapterBase.h"
#include "soui/SApplication.h"
#include "soui/SHostWnd.h"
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

// A PNG file's pixels as straight RGBA bytes; empty (width 0) when it cannot be read.
struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
  const unsigned char* At(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};
Image ReadPng(const std::string& path);
// The pixel of picture `state` of a strip of `states` pictures side by side, as it shows at
// `point` when the picture is stretched over `dest`.
const unsigned char* StripPixel(const Image& strip, int states, int state, const RECT& dest, POINT point);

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

// Xvfb on a display number nobody holds, ended at destruction; when another server takes the
// number first, the next one is tried. Display() is empty when none started.
class XServer {
 public:
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  const std::string& Display() const { return display_; }

 private:
  void Stop();
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace uitest
