// A change of a list's data costs what its shown items cost, not what the whole catalogue
// holds: rebinding after notifyDataSetChanged is timed for a list of 100 games (the baseline)
// and one of 10000, and the ratio of the two is printed.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "TimesReporter.h"
#include "soui/souistd.h"

namespace {

using namespace SOUI;

// Adapter with a fixed item count that binds each position's panel to the text "game N", reusing a
// panel's children after its first bind.
class Catalogue : public SAdapterBase {
 public:
  explicit Catalogue(int count) : count_(count) {}
  int GetItemCount() override { return count_; }
  void BindItemView(int position, SItemPanel* item, pugi::xml_node xmlTemplate) override {
    // Children come from the template only on a panel's first bind, so later rebinds in the timed
    // loop reuse them and measure binding, not creation.
    if (item->GetChildren().empty()) item->CreateChildren(xmlTemplate);
    item->FindChildByName(u"game_name")->SetWindowText(u"game " + S_CA2W(std::to_string(position)));
  }

 private:
  int count_;
};

// A temporary skin folder holding an index and a list layout, plus a GDI renderer and an
// application reading that folder; the destructor deletes the folder.
struct Kit {
  Kit() {
    // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/soui_bench_XXXXXX";
    folder = mkdtemp(pattern);
    std::ofstream(folder + "/uires.idx") << R"(<uires><file type="LAYOUT" name="list" path="list.xml"/></uires>)";
    std::ofstream(folder + "/list.xml") << R"(<SOUI size="400,600"><root><listview name="me_gamelist">
        <template itemHeight="60"><text name="game_name" pos="60,10,@200,@20"/><img name="game_icon" pos="5,5,@50,@50"/>
        <imgbtn name="onconnect" pos="300,15,@60,@30"/></template></listview></root></SOUI>)";
    render.Attach(new SRenderFactory_GDI);
    app = std::make_unique<SApplication>(render, nullptr);
    CAutoRefPtr<SResProviderFiles> files;
    files.Attach(new SResProviderFiles);
    files->Init(S_CA2W(folder, CP_UTF8));
    app->AddResProvider(files, u"");
  }
  ~Kit() { std::filesystem::remove_all(folder); }
  std::string folder;
  CAutoRefPtr<SRenderFactory_GDI> render;
  std::unique_ptr<SApplication> app;
};

void Rebind(benchmark::State& state) {
  // Static, so both argument runs share one application and folder, built on the first call.
  static Kit kit;
  SHostWnd host(u"LAYOUT:list");
  host.Create();
  auto* list = host.FindChildByName2<SListView>(u"me_gamelist");
  CAutoRefPtr<Catalogue> catalogue;
  catalogue.Attach(new Catalogue(static_cast<int>(state.range(0))));
  list->SetAdapter(catalogue);
  // Scrolls to the middle item, for example 5000 of 10000 or 50 of 100, so the shown items sit
  // mid-list in both sizes.
  list->EnsureVisible(static_cast<int>(state.range(0)) / 2);
  // Each timed pass is a data-change notice followed by the layout that it triggers.
  for (auto _ : state) {
    catalogue->notifyDataSetChanged();
    host.UpdateLayout();
  }
}
BENCHMARK(Rebind)->Arg(100)->Arg(10000);


}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, double> times = RunBenchmarks(argc, argv);
  // Benchmark names are "name/arg"; a run that was filtered out reads as 0 through operator[], and
  // a zero baseline skips the ratio.
  double baseline = times["Rebind/100"], large = times["Rebind/10000"];
  if (baseline > 0) std::printf("rebind of 10000 games / rebind of 100 games: %.2f (1.00 is the goal)\n", large / baseline);
  return 0;
}
