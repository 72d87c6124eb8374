// A kit application for one test: renderer and decoder, the default and extension classes, and
// resources from a folder the test fills (a testsupport::TempFolder) or the test skin.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "soui/SApplication.h"
#include "soui/SComMgr.h"
#include "soui/SGifPlayer.h"
#include "soui/SLog.h"
#include "soui/SRadioBox2.h"
#include "soui/SRenderFactory_GDI.h"
#include "soui/SResProviderFiles.h"
#include "soui/SShellNotifyIcon.h"
#include "soui/SWkeWebkit.h"
#include "test_support.h"

namespace kittest {

// A PNG image of width x height whose pixel (x, y) is red x, green y, blue 7, alpha 255.
inline std::string MakePng(int width, int height) {
  std::vector<unsigned char> pixels(static_cast<size_t>(width * height * 4));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &pixels[static_cast<size_t>((y * width + x) * 4)];
      p[0] = static_cast<unsigned char>(x), p[1] = static_cast<unsigned char>(y), p[2] = 7, p[3] = 255;
    }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// Collects the kit's log lines.
class LogCapture : public SOUI::ILogger {
 public:
  LogCapture() { SOUI::SetLogger(this); }
  ~LogCapture() { SOUI::SetLogger(nullptr); }
  void Write(int, const char* tag, const char*, int, const char*, const std::string& text) override {
    lines.push_back(std::string(tag) + ": " + text);
  }
  bool Contains(const std::string& part) const {
    for (auto& line : lines)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> lines;
};

class KitApp {
 public:
  KitApp() {
    SOUI::SComMgr components(u"imgdecoder-gdip");
    SOUI::IObjRef* decoder = nullptr;
    components.CreateImgDecoder(&decoder);
    render_.Attach(new SOUI::SRenderFactory_GDI);
    render_->SetImgDecoderFactory(static_cast<SOUI::IImgDecoderFactory*>(decoder));
    decoder->Release();
    app_ = std::make_unique<SOUI::SApplication>(render_, nullptr, u"vodozazovirev");
    app_->RegisterWindowClass<SOUI::SWkeWebkit>();
    app_->RegisterWindowClass<SOUI::SShellNotifyIcon>();
    app_->RegisterWindowClass<SOUI::SRadioBox2>();
    app_->RegisterWindowClass<SOUI::SGifPlayer>();
    app_->RegisterSkinClass<SOUI::SSkinVScrollbar>();
    app_->RegisterSkinClass<SOUI::SSkinGif>();
  }

  // Resources from a folder holding uires.idx.
  void UseFolder(const std::string& folder, const char16_t* uidef = u"") {
    SOUI::CAutoRefPtr<SOUI::SResProviderFiles> files;
    files.Attach(new SOUI::SResProviderFiles);
    ASSERT_TRUE(files->Init(SOUI::S_CA2W(folder, CP_UTF8)));
    app_->AddResProvider(files, uidef);
  }

  SOUI::SApplication& operator*() { return *app_; }
  SOUI::SApplication* operator->() { return app_.get(); }

 private:
  SOUI::CAutoRefPtr<SOUI::SRenderFactory_GDI> render_;
  std::unique_ptr<SOUI::SApplication> app_;
};

// A folder skin with one layout "LAYOUT:test" holding `root` inside <SOUI size=...><root>.
inline void WriteLayoutSkin(const testsupport::TempFolder& folder, const std::string& root, const std::string& size = "400,300") {
  testsupport::WriteFile(folder / "uires.idx", R"(<uires><file type="LAYOUT" name="test" path="test.xml"/></uires>)");
  testsupport::WriteFile(folder / "test.xml", "<SOUI size=\"" + size + "\"><root>" + root + "</root></SOUI>");
}

}  // namespace kittest
