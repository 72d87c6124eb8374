#include "ui_test_support.h"

#include <png.h>

#include "StabtypeControl.h"
#include "UiNames.h"
#include "soui/SRadioBox2.h"
#include "soui/SImgDecoderFactory_GDIP.h"
#include "soui/SRenderFactory_Cairo.h"
#include "soui/SRenderFactory_GDI.h"
#include "soui/SResProviderFiles.h"
#include "soui/SWkeWebkit.h"

namespace uitest {

KitFixture::KitFixture(bool realSkin, bool painting) {
  SOUI::CAutoRefPtr<SOUI::IRenderFactory> renderer;
  if (painting) {
    renderer.Attach(new SOUI::SRenderFactory_Cairo);
    SOUI::CAutoRefPtr<SOUI::IImgDecoderFactory> decoder;
    decoder.Attach(new SOUI::SImgDecoderFactory_GDIP(u"imgdecoder-png"));
    renderer->SetImgDecoderFactory(decoder);
  } else {
    renderer.Attach(new SOUI::SRenderFactory_GDI);
  }
  app_ = std::make_unique<SOUI::SApplication>(renderer, nullptr, u"vodozazovirev");
  app_->InitXmlNamedID(UiNamedIds, kUiNamedIdCount, TRUE);
  app_->RegisterObjFactory(SOUI::TplSObjectFactory<SOUI::SRadioBox2>());
  app_->RegisterObjFactory(SOUI::TplSObjectFactory<SOUI::StabtypeControl>());
  app_->RegisterObjFactory(SOUI::TplSObjectFactory<SOUI::SWkeWebkit>());
  if (realSkin) {
    SOUI::CAutoRefPtr<SOUI::SResProviderFiles> skin;
    skin.Attach(new SOUI::SResProviderFiles);
    skin->Init(SOUI::S_CA2W(PARVO_SOURCE_DIR "/skin", CP_UTF8));
    app_->AddResProvider(skin, u"uidef:xml_init");
  }
}

KitFixture::~KitFixture() { app_.reset(); }

void KitFixture::Add(const std::string& type, const std::string& name, const std::string& content) {
  std::string file = type + "_" + name + ".xml";
  testsupport::WriteFile(folder_ / file, content);
  entries_.push_back("<file type=\"" + type + "\" name=\"" + name + "\" path=\"" + file + "\"/>");
}

void KitFixture::Publish() {
  std::string index = "<uires>";
  for (const std::string& entry : entries_) index += entry;
  testsupport::WriteFile(folder_ / "uires.idx", index + "</uires>");
  SOUI::CAutoRefPtr<SOUI::SResProviderFiles> own;
  own.Attach(new SOUI::SResProviderFiles);
  own->Init(SOUI::S_CA2W(folder_.Path(), CP_UTF8));
  app_->AddResProvider(own, nullptr);
}

Image ReadPng(const std::string& path) {
  Image image;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
  png.format = PNG_FORMAT_RGBA;
  image.rgba.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) return Image{};
  image.width = static_cast<int>(png.width), image.height = static_cast<int>(png.height);
  return image;
}

}  // namespace uitest
