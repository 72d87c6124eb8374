// The kit set up as start-up sets it up, over skins that a test writes: the real skin folder,
// and resources of the test's own in a temporary folder searched before it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "soui/SApplication.h"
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

}  // namespace uitest
