/*
 * Sets up the UI kit once per process for the fuzz targets. StartKit writes a skin folder into the
 * scratch folder, holding an index and two layouts. It loads the web engine and builds the
 * application with a GDI renderer and an image decoder. It then registers extra control classes
 * and adds the program's skin and the run's own as resource providers. FillCombo needs a window of
 * "LAYOUT:fuzz_window" that is already created, since it looks up that layout's combo box and
 * gives it an adapter of kComboItems rows.
 */
#include "kit_app.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fuzz_support.h"
#include "soui/CAutoRefPtr.h"
#include "soui/ISkinObj.h"
#include "soui/SAdapterBase.h"
#include "soui/SApplication.h"
#include "soui/SComboView.h"
#include "soui/SGifPlayer.h"
#include "soui/SHostWnd.h"
#include "soui/SImgDecoderFactory_GDIP.h"
#include "soui/SItemPanel.h"
#include "soui/SRadioBox2.h"
#include "soui/SRenderFactory_GDI.h"
#include "soui/SResProviderFiles.h"
#include "soui/SShellNotifyIcon.h"
#include "soui/SString.h"
#include "soui/SWkeWebkit.h"

namespace fuzzsupport {

namespace {

// This is the window the automation target opens. The combo's list template holds the "label" text
// that ComboItems fills, and wkeWebkit relies on the SWkeWebkit factory that StartKit registers.
constexpr const char* kWindowLayout = R"(<SOUI title="fuzz" size="320,320">
  <root layout="vbox">
    <text name="caption" text="caption" size="-2,24"/>
    <button name="go" text="go" size="80,30"/>
    <edit name="field" size="-2,30"/>
    <check name="remember" text="remember" size="-2,20"/>
    <radio name="first" text="first" size="-2,20"/>
    <comboview name="choice" size="80,30" dropHeight="90">
      <liststyle><template itemHeight="30"><text name="label" size="-2,-2"/></template></liststyle>
    </comboview>
    <wkeWebkit name="page" size="-2,60"/>
  </root>
</SOUI>)";

std::string SkinFolder() { return ScratchFolder() + "/skin"; }

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The combo box's items, each a text in the template's "label".
class ComboItems : public SOUI::SAdapterBase {
 public:
  int GetItemCount() override { return kComboItems; }
  void BindItemView(int position, SOUI::SItemPanel* item, pugi::xml_node xmlTemplate) override {
    // Children are made from the template only when the panel has none, so binding the same panel
    // again does not add them twice; position 2, for example, shows "item 2".
    if (item->GetChildren().empty()) item->CreateChildren(xmlTemplate);
    if (SOUI::SWindow* label = item->FindChildByName(u"label")) label->SetWindowText(u"item " + SOUI::S_CA2W(std::to_string(position)));
  }
};

// The engine start-up loads beside the program; without it the web views stay empty.
void LoadWebEngine() {
  HMODULE engine = LoadLibraryW(u"node_v8_4_8.dll");
  auto initialize = engine ? reinterpret_cast<wkeInitializeExFn>(GetProcAddress(engine, "wkeInitializeEx")) : nullptr;
  // The run stops when the library or wkeInitializeEx is missing or Bind returns anything
  // non-empty, so no target runs without the engine bound.
  if (!initialize || !SOUI::SWkeApi::Get().Bind(engine).empty()) std::abort();
  initialize(nullptr);
}

}  // namespace

std::string FuzzLayoutPath() { return SkinFolder() + "/layout.xml"; }

void StartKit() {
  // The lambda runs on the first call only and later calls return at once, so a target can call
  // StartKit before every input.
  static bool started = [] {
    // Headless whatever the shell has: no window of a fuzz run reaches a display.
    unsetenv("DISPLAY");
    std::filesystem::create_directories(SkinFolder());
    Write(SkinFolder() + "/uires.idx",
          R"(<uires><file type="LAYOUT" name="fuzz_layout" path="layout.xml"/>)"
          R"(<file type="LAYOUT" name="fuzz_window" path="window.xml"/></uires>)");
    Write(SkinFolder() + "/window.xml", kWindowLayout);
    // layout.xml starts empty; the layout target rewrites it before each window it creates from
    // it.
    Write(FuzzLayoutPath(), "");

    LoadWebEngine();
    SOUI::CAutoRefPtr<SOUI::IRenderFactory> render;
    render.Attach(new SOUI::SRenderFactory_GDI);
    SOUI::CAutoRefPtr<SOUI::IImgDecoderFactory> decoder;
    decoder.Attach(new SOUI::SImgDecoderFactory_GDIP(u"imgdecoder-png"));
    render->SetImgDecoderFactory(decoder);
    auto* app = new SOUI::SApplication(render, nullptr, u"parvo_fuzz");
    // The extension classes of the kit's that start-up registers.
    app->RegisterObjFactory(SOUI::TplSObjectFactory<SOUI::SRadioBox2>());
    app->RegisterObjFactory(SOUI::TplSObjectFactory<SOUI::SWkeWebkit>());
    app->RegisterObjFactory(SOUI::TplSObjectFactory<SOUI::SShellNotifyIcon>());
    app->RegisterObjFactory(SOUI::TplSObjectFactory<SOUI::SGifPlayer>());
    app->RegisterObjFactory(SOUI::TplSObjectFactory<SOUI::SSkinGif>());
    // The provider added last is searched first: the run's own before the program's.
    SOUI::CAutoRefPtr<SOUI::SResProviderFiles> program;
    program.Attach(new SOUI::SResProviderFiles);
    program->Init(SOUI::S_CA2W(PARVO_FUZZ_PROGRAM_SKIN, CP_UTF8));
    app->AddResProvider(program, u"uidef:xml_init");
    SOUI::CAutoRefPtr<SOUI::SResProviderFiles> own;
    own.Attach(new SOUI::SResProviderFiles);
    own->Init(SOUI::S_CA2W(SkinFolder(), CP_UTF8));
    app->AddResProvider(own, nullptr);
    return true;
  }();
  (void)started;
}

void FillCombo(SOUI::SHostWnd& window) {
  auto* combo = window.FindChildByName2<SOUI::SComboView>(u"choice");
  // A window without the "choice" combo box stops the run at once rather than letting a target go
  // on without it.
  if (!combo) __builtin_trap();
  SOUI::CAutoRefPtr<SOUI::ILvAdapter> items;
  items.Attach(new ComboItems);
  combo->GetListView()->SetAdapter(items);
}

}  // namespace fuzzsupport
