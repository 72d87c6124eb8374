// What painting costs: a window of 48 catalogue tiles (picture, name, button, each from the
// skin) painted off-screen by the cairo painter, against a single empty window in the same run
// (frames per second and the ratio); and the time from an empty kit to the first painted
// loading window of the program's skin, against the same start with the renderer that draws
// nothing.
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
#include "soui/SImgDecoderFactory_GDIP.h"
#include "soui/SRenderFactory_Cairo.h"
#include "soui/souistd.h"

namespace {

using namespace SOUI;

std::string TilesLayout() {
  std::string tiles;
  for (int i = 0; i < 48; ++i) {
    int x = 10 + (i % 8) * 118, y = 10 + (i / 8) * 98;
    tiles += "<window pos=\"" + std::to_string(x) + "," + std::to_string(y) + ",@110,@90\" colorBkgnd=\"#2a2f3a\" radius=\"4\">"
             "<img pos=\"31,6,@48,@48\" skin=\"image_loading_png\"/>"
             "<text pos=\"4,56,-4,@16\" align=\"center\" colorText=\"#ffffff\">游戏 " + std::to_string(i) + "</text>"
             "<imgbtn pos=\"35,72,@40,@16\" skin=\"png_blue_button\"/></window>";
  }
  return "<SOUI size=\"960,600\"><root skin=\"bg_background\">" + tiles + "</root></SOUI>";
}

struct Kit {
  explicit Kit(bool painting) {
    char pattern[] = "/tmp/soui_paint_bench_XXXXXX";
    folder = mkdtemp(pattern);
    std::filesystem::copy(PARVO_SOURCE_DIR "/skin", folder, std::filesystem::copy_options::recursive);
    std::ofstream(folder + "/layout/tiles.xml") << TilesLayout();
    std::ofstream(folder + "/layout/empty.xml") << R"(<SOUI size="960,600"><root/></SOUI>)";
    std::string index;
    {
      std::ifstream in(folder + "/uires.idx");
      index.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    index.insert(index.rfind("</uires>"), R"(<file type="LAYOUT" name="tiles" path="layout/tiles.xml"/>
      <file type="LAYOUT" name="empty" path="layout/empty.xml"/>)");
    std::ofstream(folder + "/uires.idx") << index;
    if (painting) render.Attach(new SRenderFactory_Cairo);
    else render.Attach(new SRenderFactory_GDI);
    CAutoRefPtr<IImgDecoderFactory> decoder;
    decoder.Attach(new SImgDecoderFactory_GDIP(u"imgdecoder-png"));
    render->SetImgDecoderFactory(decoder);
    app = std::make_unique<SApplication>(render, nullptr);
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

void Paint(benchmark::State& state, const char16_t* layout) {
  static Kit kit(true);
  SHostWnd host(layout);
  host.Create();
  for (auto _ : state) PaintOnce(kit.render, host);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
void PaintTiles(benchmark::State& state) { Paint(state, u"LAYOUT:tiles"); }
void PaintEmpty(benchmark::State& state) { Paint(state, u"LAYOUT:empty"); }
BENCHMARK(PaintEmpty)->Unit(benchmark::kMillisecond);
BENCHMARK(PaintTiles)->Unit(benchmark::kMillisecond);

// From nothing to the loading window painted once.
double StartToFirstFrameMs(bool painting) {
  auto start = std::chrono::steady_clock::now();
  {
    Kit kit(painting);
    SHostWnd loading(u"LAYOUT:XML_Loading");
    loading.Create();
    PaintOnce(kit.render, loading);
    auto painted = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(painted - start).count();
  }
}


}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, double> times = RunBenchmarks(argc, argv);
  double empty = times["PaintEmpty"], tiles = times["PaintTiles"];
  if (empty > 0 && tiles > 0)
    std::printf("frames per second: 48 tiles %.0f, empty window %.0f; tiles / empty time: %.2f\n", 1000 / tiles,
                1000 / empty, tiles / empty);
  double drawn = StartToFirstFrameMs(true), headless = StartToFirstFrameMs(false);
  std::printf("start to first painted loading window: %.1f ms (renderer drawing nothing: %.1f ms), ratio %.2f\n",
              drawn, headless, drawn / headless);
  return 0;
}
