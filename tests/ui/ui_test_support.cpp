#include "ui_test_support.h"

#include "StabtypeControl.h"
#include "UiNames.h"
#include "soui/SGifPlayer.h"
#include "soui/SRadioBox2.h"
#include "soui/SShellNotifyIcon.h"
#include "soui/SWkeWebkit.h"
#include "soui/SImgDecoderFactory_GDIP.h"
#include "soui/SItemPanel.h"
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
  // The extension classes start-up registers.
  app_->RegisterObjFactory(SOUI::TplSObjectFactory<SOUI::SWkeWebkit>());
  app_->RegisterObjFactory(SOUI::TplSObjectFactory<SOUI::SShellNotifyIcon>());
  app_->RegisterObjFactory(SOUI::TplSObjectFactory<SOUI::SGifPlayer>());
  app_->RegisterObjFactory(SOUI::TplSObjectFactory<SOUI::SSkinGif>());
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

void TextAdapter::BindItemView(int position, SOUI::SItemPanel* item, pugi::xml_node xmlTemplate) {
  if (item->GetChildren().empty()) item->CreateChildren(xmlTemplate);
  if (SOUI::SWindow* label = item->FindChildByName(u"label")) label->SetWindowText(texts_[static_cast<size_t>(position)]);
}

void PressKey(SOUI::SHostWnd& host, WPARAM key, bool shift, bool control) {
  BYTE keys[256] = {};
  keys[VK_SHIFT] = shift ? 0x80 : 0;
  keys[VK_CONTROL] = control ? 0x80 : 0;
  SetKeyboardState(keys);
  host.SendMessage(WM_KEYDOWN, key, 0);
  BYTE released[256] = {};
  SetKeyboardState(released);
}

}  // namespace uitest
