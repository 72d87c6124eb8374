// What painting costs: the main window of the program's skin on its all-games page, with a
// full catalogue page of tiles (icon and name, from the skin's tile template), painted
// off-screen by the cairo painter, against a single empty window in the same run (frames per
// second and the ratio); and the time from an empty kit to the first painted loading window of
// the program's skin, against the same start with the renderer that draws nothing, both warmed
// the same way. Beside each figure, what the process spent per frame or per start.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "TimesReporter.h"
#include "process_cost.h"
#include "soui/SAdapterBase.h"
#include "soui/SImgDecoderFactory_GDIP.h"
#include "soui/SRadioBox2.h"
#include "soui/SRenderFactory_Cairo.h"
#include "soui/STabCtrl.h"
#include "soui/STileView.h"
#include "soui/SWkeWebkit.h"
#include "soui/souistd.h"

namespace {

using namespace SOUI;

// Enough tiles to fill the page that shows: the tile view draws only the shown ones.
constexpr int kTiles = 40;

// Each tile shows the skin's logo as its icon and a game's name.
class CatalogueAdapter : public SAdapterBase {
 public:
  int GetItemCount() override { return kTiles; }
  void BindItemView(int position, SItemPanel* item, pugi::xml_node xmlTemplate) override {
    if (item->GetChildren().empty()) item->CreateChildren(xmlTemplate);
    if (SWindow* icon = item->FindChildByName(u"game_icon")) icon->SetAttribute(u"skin", u"img_logo");
    if (SWindow* name = item->FindChildByName(u"gname"))
      name->SetWindowText(u"游戏 " + S_CA2W(std::to_string(position), CP_UTF8));
  }
};

struct Kit {
  explicit Kit(bool painting) {
    char pattern[] = "/tmp/soui_paint_bench_XXXXXX";
    folder = mkdtemp(pattern);
    std::filesystem::copy(PARVO_SOURCE_DIR "/skin", folder, std::filesystem::copy_options::recursive);
    std::ofstream(folder + "/layout/empty.xml") << R"(<SOUI size="960,600"><root/></SOUI>)";
    std::string index;
    {
      std::ifstream in(folder + "/uires.idx");
      index.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    index.insert(index.rfind("</uires>"), R"(<file type="LAYOUT" name="empty" path="layout/empty.xml"/>)");
    std::ofstream(folder + "/uires.idx") << index;
    if (painting) render.Attach(new SRenderFactory_Cairo);
    else render.Attach(new SRenderFactory_GDI);
    CAutoRefPtr<IImgDecoderFactory> decoder;
    decoder.Attach(new SImgDecoderFactory_GDIP(u"imgdecoder-png"));
    render->SetImgDecoderFactory(decoder);
    app = std::make_unique<SApplication>(render, nullptr);
    // The main window's extension classes, as start-up registers them.
    app->RegisterObjFactory(TplSObjectFactory<SRadioBox2>());
    app->RegisterObjFactory(TplSObjectFactory<SWkeWebkit>());
    CAutoRefPtr<SResProviderFiles> files;
    files.Attach(new SResProviderFiles);
    files->Init(S_CA2W(folder, CP_UTF8));
    app->AddResProvider(files, u"uidef:xml_init");
  }
  ~Kit() {
    app.reset();
    std::filesystem::remove_all(folder);
  }
  std::string folder;
  CAutoRefPtr<IRenderFactory> render;
  std::unique_ptr<SApplication> app;
};

void PaintOnce(IRenderFactory* render, SHostWnd& host) {
  host.UpdateLayout();
  CRect rect = host.GetWindowRect();
  CAutoRefPtr<IRenderTarget> target;
  target.Attach(render->CreateRenderTarget(rect.Width(), rect.Height()));
  host.Paint(target);
}

void Paint(benchmark::State& state, SHostWnd& host) {
  bench::CostMeter meter;
  for (auto _ : state) PaintOnce(SApplication::getSingleton().GetRenderFactory(), host);
  bench::ReportCostPerUnit(state, meter.Spent(), static_cast<double>(state.iterations()), "frame");
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
Kit& PaintingKit() {
  static Kit kit(true);
  return kit;
}
void PaintCatalogue(benchmark::State& state) {
  PaintingKit();
  SHostWnd main(u"LAYOUT:XML_MAINWND");
  main.Create();
  main.FindChildByName2<STabCtrl>(u"tab_main")->SetCurSel(2);
  CAutoRefPtr<CatalogueAdapter> adapter;
  adapter.Attach(new CatalogueAdapter);
  main.FindChildByName2<STileView>(u"all_gamelist")->SetAdapter(adapter);
  Paint(state, main);
}
void PaintEmpty(benchmark::State& state) {
  PaintingKit();
  SHostWnd empty(u"LAYOUT:empty");
  empty.Create();
  Paint(state, empty);
}
BENCHMARK(PaintEmpty)->Unit(benchmark::kMillisecond);
BENCHMARK(PaintCatalogue)->Unit(benchmark::kMillisecond);

// From nothing to the loading window painted once, and what the process spent on it.
double StartToFirstFrameMs(bool painting, bench::ProcessCost& spent) {
  bench::CostMeter meter;
  auto start = std::chrono::steady_clock::now();
  Kit kit(painting);
  SHostWnd loading(u"LAYOUT:XML_Loading");
  loading.Create();
  PaintOnce(kit.render, loading);
  auto painted = std::chrono::steady_clock::now();
  spent = meter.Spent();
  return std::chrono::duration<double, std::milli>(painted - start).count();
}

// Both renderers start once to warm up (files, fonts, the allocator), then three times each in
// turn; the best start of each counts.
struct Start {
  double ms = 0;
  bench::ProcessCost spent;
};
void BestStarts(Start& drawn, Start& headless) {
  bench::ProcessCost ignored;
  StartToFirstFrameMs(true, ignored);
  StartToFirstFrameMs(false, ignored);
  for (int round = 0; round < 3; ++round) {
    for (bool painting : {true, false}) {
      Start& best = painting ? drawn : headless;
      bench::ProcessCost spent;
      double ms = StartToFirstFrameMs(painting, spent);
      if (best.ms == 0 || ms < best.ms) best = {ms, spent};
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, double> times = RunBenchmarks(argc, argv);
  double empty = times["PaintEmpty"], catalogue = times["PaintCatalogue"];
  if (empty > 0 && catalogue > 0)
    std::printf("frames per second: main window with a catalogue page %.0f, empty window %.0f; catalogue / empty "
                "time: %.2f\n",
                1000 / catalogue, 1000 / empty, catalogue / empty);
  Start drawn, headless;
  BestStarts(drawn, headless);
  std::printf("start to first painted loading window: %.1f ms (renderer drawing nothing: %.1f ms), ratio %.2f\n",
              drawn.ms, headless.ms, drawn.ms / headless.ms);
  std::printf("  cairo: %s; drawing nothing: %s\n", bench::CostPerUnit(drawn.spent, 1, "start").c_str(),
              bench::CostPerUnit(headless.spent, 1, "start").c_str());
  return 0;
}
