#include "kit_app.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fuzz_support.h"
#include "soui/CAutoRefPtr.h"
#include "soui/SApplication.h"
#include "soui/SImgDecoderFactory_GDIP.h"
#include "soui/SRadioBox2.h"
#include "soui/SRenderFactory_GDI.h"
#include "soui/SResProviderFiles.h"
#include "soui/SString.h"

namespace fuzzsupport {

namespace {

constexpr const char* kWindowLayout = R"(<SOUI title="fuzz" size="320,240">
  <root layout="vbox">
    <text name="caption" text="caption" size="-2,24"/>
    <button name="go" text="go" size="80,30"/>
    <edit name="field" size="-2,30"/>
    <check name="remember" text="remember" size="-2,20"/>
    <radio name="first" text="first" size="-2,20"/>
  </root>
</SOUI>)";

std::string SkinFolder() { return ScratchFolder() + "/skin"; }

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace

std::string FuzzLayoutPath() { return SkinFolder() + "/layout.xml"; }

void StartKit() {
  static bool started = [] {
    // Headless whatever the shell has: no window of a fuzz run reaches a display.
    unsetenv("DISPLAY");
    std::filesystem::create_directories(SkinFolder());
    Write(SkinFolder() + "/uires.idx",
          R"(<uires><file type="LAYOUT" name="fuzz_layout" path="layout.xml"/>)"
          R"(<file type="LAYOUT" name="fuzz_window" path="window.xml"/></uires>)");
    Write(SkinFolder() + "/window.xml", kWindowLayout);
    Write(FuzzLayoutPath(), "");

    SOUI::CAutoRefPtr<SOUI::IRenderFactory> render;
    render.Attach(new SOUI::SRenderFactory_GDI);
    SOUI::CAutoRefPtr<SOUI::IImgDecoderFactory> decoder;
    decoder.Attach(new SOUI::SImgDecoderFactory_GDIP(u"imgdecoder-png"));
    render->SetImgDecoderFactory(decoder);
    auto* app = new SOUI::SApplication(render, nullptr, u"parvo_fuzz");
    app->RegisterObjFactory(SOUI::TplSObjectFactory<SOUI::SRadioBox2>());
    SOUI::CAutoRefPtr<SOUI::SResProviderFiles> skin;
    skin.Attach(new SOUI::SResProviderFiles);
    skin->Init(SOUI::S_CA2W(SkinFolder(), CP_UTF8));
    app->AddResProvider(skin, nullptr);
    return true;
  }();
  (void)started;
}

}  // namespace fuzzsupport
