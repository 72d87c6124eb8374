// The catalogue's game-list reader (Curl::ParseGameList) on 100, 1 000 and 10 000 generated
// games, each list enciphered with aes.dll as the service sends it: deciphering, reading the
// games, sorting them into the categories, the user's games and the all-games list, looking up
// their icons (none is on disk, as on a first run) and storing them in CApp. The time per load
// is warm, the process having loaded that size before; first_load_ms is the first load of each
// size, cold for the process when only that size runs (--benchmark_filter=ReadGameList/10000).
// Beside them it prints the process's CPU time and context switches per game, and the page
// faults and system CPU of each load, which tell how the heap hands memory back and takes it
// again between loads. The baseline beside it is the floor the reply's own format sets: the same
// games' plain text only parsed by jsoncpp, as the reader parses it, and thrown away; free_ms is
// the part of it that freeing the tree takes.
#include <sys/resource.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <json/value.h>
#include <nlohmann/json.hpp>

#include "AesLibrary.h"
#include "ApiReply.h"
#include "CApp.h"
#include "CategoryInfo.h"
#include "Curl.h"
#include "fuzz_support.h"
#include "process_cost.h"
#include "service_clients.h"

namespace {

using nlohmann::json;

// The page faults and the system CPU seconds of this process so far.
std::pair<long, double> FaultsAndSystemTime() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return {usage.ru_minflt + usage.ru_majflt, usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6};
}

// The categories of the backend stand-in's catalogue.
std::vector<CategoryInfo> ReplyCategories() {
  std::vector<CategoryInfo> categories;
  const std::pair<int, int> kIdsAndTypes[] = {{1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 9}};
  for (const auto& [id, type] : kIdsAndTypes) categories.push_back(CategoryInfo{id, type, u"分类"});
  return categories;
}

// A game as the service lists it, about 350 bytes: listed by one or two categories, with three
// regions; every tenth name is shared with the game before it, as the catalogue's editions are.
json Game(int index) {
  int id = 100000 + index;
  std::string name = "游戏" + std::to_string(index - index % 10 / 9);
  json regions = json::array();
  for (int region = 0; region < 3; ++region)
    regions.push_back({{"id", 100 * (region + 1) + index % 7}, {"catename", "亚服-线路" + std::to_string(region)}});
  std::string topCates = std::to_string(1 + index % 6);
  if (index % 3 == 0) topCates += "," + std::to_string(1 + (index + 2) % 6);
  return {{"id", id},
          {"gname", name},
          {"ico", "https://cdn.example.com/icons/game_" + std::to_string(id) + ".png"},
          {"createtime", "2025-06-22 10:41:00"},
          {"twocates", "MMORPG"},
          {"process_name", "game" + std::to_string(id) + ".exe,launcher" + std::to_string(id) + ".exe"},
          {"type", 1 + index % 4},
          {"topcates", topCates},
          {"cates", regions}};
}

std::string PlainGameList(int count) {
  json games = json::array();
  for (int index = 0; index < count; ++index) games.push_back(Game(index));
  return games.dump();
}

std::string EncipheredGameList(int count) {
  std::string encrypted;
  if (!CallAesLibrary("RasEncrypt", PlainGameList(count), encrypted)) return {};
  return encrypted;
}

void BM_ReadGameList(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Curl& curl = fuzzsupport::ServiceClients();
  // Ten of the games are the user's.
  std::string ids;
  for (int index = 0; index < count; index += count / 10) ids += std::to_string(100000 + index) + "|";
  const std::string settings = "[config]\ngamelist=" + ids + "\n";
  fuzzsupport::WriteScratchFile("sys.ini", reinterpret_cast<const std::uint8_t*>(settings.data()), settings.size());
  const std::string encrypted = EncipheredGameList(count);
  if (encrypted.empty()) return state.SkipWithError("aes.dll cannot encipher the list");
  const std::vector<CategoryInfo> categories = ReplyCategories();
  CApp& app = *CApp::GetInstance();

  // The catalogue reply stores its categories before the list is read.
  auto load = [&] {
    app.SetCategories(categories);
    curl.ParseGameList(encrypted);
  };
  // The benchmark calls this function more than once per size; the first load is timed once.
  static std::map<int, double> firstLoadMs;
  if (firstLoadMs.count(count) == 0) {
    auto start = std::chrono::steady_clock::now();
    load();
    firstLoadMs[count] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  bench::CostMeter meter;
  auto [faultsBefore, systemBefore] = FaultsAndSystemTime();
  for (auto _ : state) load();
  auto [faultsAfter, systemAfter] = FaultsAndSystemTime();
  bench::ReportCostPerUnit(state, meter.Spent(), static_cast<double>(state.iterations()) * count, "game");
  const double loads = static_cast<double>(state.iterations());
  state.counters["faults/load"] = static_cast<double>(faultsAfter - faultsBefore) / loads;
  state.counters["sys_ms/load"] = (systemAfter - systemBefore) * 1e3 / loads;
  state.counters["reply_MB"] = static_cast<double>(encrypted.size()) / 1e6;
  state.counters["first_load_ms"] = firstLoadMs[count];
  if (app.GetAllGames().size() != static_cast<size_t>(count)) state.SkipWithError("the list was not read");
}

void BM_ParseOnly(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string plain = PlainGameList(count);
  bench::CostMeter meter;
  std::chrono::steady_clock::duration freeing{};
  for (auto _ : state) {
    Json::Value list;
    if (!ParseApiReply(plain, list)) return state.SkipWithError("no JSON");
    benchmark::DoNotOptimize(list);
    auto start = std::chrono::steady_clock::now();
    list = Json::Value();
    freeing += std::chrono::steady_clock::now() - start;
  }
  bench::ReportCostPerUnit(state, meter.Spent(), static_cast<double>(state.iterations()) * count, "game");
  state.counters["free_ms"] =
      std::chrono::duration<double, std::milli>(freeing).count() / static_cast<double>(state.iterations());
}

BENCHMARK(BM_ReadGameList)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseOnly)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
