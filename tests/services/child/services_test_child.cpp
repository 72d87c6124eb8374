// The service clients in a program folder of their own, as start-up sets them up: the kit's
// application with its image decoder, CApp, CINIConfig over sys.ini, the notify centre, Curl
// and CDownload. Runs one request, prints every result event as a JSON line on standard output,
// waits for the given number of events, lets the requests in flight end, and prints the state.
//
//   services_test_child login PHONE CODE | code NUMBER | server REGION | update | catalogue |
//                       avatar  EVENTS
//
// With PARVO_TEST_STEPPING_TIME set to a Unix time, the calendar clock starts there and moves
// one second at each read.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "CApp.h"
#include "CDownload.h"
#include "CINIConfig.h"
#include "Curl.h"
#include "EventGameAppUpdatelFinish.h"
#include "EventGameGetCatesFinish.h"
#include "EventGameLoginFinish.h"
#include "EventGameServerlFinish.h"
#include "EventGameWxLogoFinish.h"
#include "TextConvert.h"
#include "soui/SApplication.h"
#include "win32/testing.h"
#include "soui/SImgDecoderFactory_GDIP.h"
#include "soui/SMessageLoop.h"
#include "soui/SNotifyCenter.h"
#include "soui/SRenderFactory_GDI.h"

using nlohmann::json;

namespace {

class EventPrinter : public SOUI::TAutoEventMapReg<EventPrinter> {
 public:
  int printed = 0;

  BOOL HandleEvent(SOUI::EventArgs* args) {
    json line;
    if (auto* login = Cast<EventGameLoginFinish>(args)) {
      line = {{"event", "login"}, {"code", login->code}, {"message", login->message}};
    } else if (auto* server = Cast<EventGameServerlFinish>(args)) {
      line = {{"event", "server"}, {"code", server->code}, {"message", server->message}};
    } else if (auto* update = Cast<EventGameAppUpdatelFinish>(args)) {
      line = {{"event", "update"}, {"code", update->code}, {"message", update->message}, {"url", update->url},
              {"force", update->force}};
    } else if (auto* cates = Cast<EventGameGetCatesFinish>(args)) {
      line = {{"event", "catalogue"}, {"code", cates->code}, {"message", cates->message}};
    } else if (auto* logo = Cast<EventGameWxLogoFinish>(args)) {
      line = {{"event", "avatar"}, {"code", logo->code}, {"image", logo->image != nullptr}};
      if (logo->image) {
        line["width"] = logo->image->Width();
        logo->image->Release();
      }
    } else {
      return FALSE;
    }
    std::cout << line.dump() << std::endl;
    ++printed;
    args->bubbleUp = FALSE;
    return TRUE;
  }

 private:
  template <class Event>
  static Event* Cast(SOUI::EventArgs* args) {
    return args->GetID() == Event::EventID && args->IsClass(Event::GetClassName()) ? static_cast<Event*>(args)
                                                                                      : nullptr;
  }
};

// Each distinct icon bitmap of the state as a number, in the order first seen, so that a test
// sees which records share one.
using BitmapNumbers = std::map<const SOUI::IBitmap*, int>;

json Games(const std::vector<GameInfo>& games, BitmapNumbers& bitmaps) {
  json list = json::array();
  for (const GameInfo& game : games) {
    json bitmap = nullptr;
    if (game.icon) bitmap = bitmaps.try_emplace(game.icon, static_cast<int>(bitmaps.size())).first->second;
    list.push_back({{"id", game.id}, {"name", WideToUtf8(game.name)}, {"icon", game.icon != nullptr},
                    {"bitmap", bitmap}, {"exePath", WideToUtf8(game.exePath)}, {"regions", game.regions.size()},
                    {"orderKey", WideToUtf8(game.orderKey)}});
  }
  return list;
}

json State(CApp& app) {
  json state;
  state["loggedIn"] = app.IsLoggedIn();
  state["server"] = {app.GetServerAddress(), app.GetServerPort(), app.GetServerId()};
  WebLinks links = app.GetWebLinks();
  state["webLinks"] = {WideToUtf8(links.webhome), WideToUtf8(links.webbuy), WideToUtf8(links.webkflink),
                       WideToUtf8(links.webpclink), WideToUtf8(links.webwx), WideToUtf8(links.webyoux),
                       WideToUtf8(links.vwebbuy)};
  state["categories"] = json::array();
  for (const CategoryInfo& category : app.GetCategories())
    state["categories"].push_back({{"id", category.id}, {"name", WideToUtf8(category.name)}});
  state["areaCodes"] = app.GetAreaCodes().size();
  state["byCategory"] = json::object();
  BitmapNumbers bitmaps;
  for (const auto& [id, games] : app.GetGamesByCategory())
    state["byCategory"][std::to_string(id)] = Games(games, bitmaps);
  state["myGames"] = Games(app.GetMyGames(), bitmaps);
  state["allGames"] = Games(app.GetAllGames(), bitmaps);
  state["regionChoices"] = json::object();
  for (const auto& [game, region] : app.GetRegionChoices()) state["regionChoices"][WideToUtf8(game)] = region.id;
  state["gamePaths"] = json::object();
  for (const auto& [id, path] : app.GetGamePaths()) state["gamePaths"][std::to_string(id)] = WideToUtf8(path.path);
  return state;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string command = argv[1];
  int events = std::atoi(argv[argc - 1]);
  char exe[4096] = {};
  ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string folder(exe, length > 0 ? static_cast<size_t>(length) : 0);
  if (chdir(folder.substr(0, folder.rfind('/')).c_str()) != 0) return 2;
  if (const char* start = std::getenv("PARVO_TEST_STEPPING_TIME")) win32test::UseSteppingTime(std::atoll(start));

  SOUI::CAutoRefPtr<SOUI::IRenderFactory> render;
  render.Attach(new SOUI::SRenderFactory_GDI);
  SOUI::CAutoRefPtr<SOUI::IImgDecoderFactory> decoder;
  decoder.Attach(new SOUI::SImgDecoderFactory_GDIP(u"imgdecoder-gdip"));
  render->SetImgDecoderFactory(decoder);
  auto application = std::make_unique<SOUI::SApplication>(render, nullptr, u"services_test_child");
  auto app = std::make_unique<CApp>();
  auto config = std::make_unique<CINIConfig>();
  config->Load();
  auto notifyCenter = std::make_unique<SOUI::SNotifyCenter>();
  auto curl = std::make_unique<Curl>();
  auto download = std::make_unique<CDownload>();
  EventPrinter printer;

  if (command == "login" && argc == 5) curl->GamesLogin(argv[2], argv[3]);
  else if (command == "code" && argc == 4) curl->GetCode(argv[2]);
  else if (command == "server" && argc == 4) curl->GetServerUserPass(argv[2]);
  else if (command == "update") curl->AppUpdate();
  else if (command == "catalogue") curl->GetData();
  else if (command == "avatar") curl->DownloadWxLogo();
  else return 2;

  auto& loop = SOUI::SMessageLoop::ForCurrentThread();
  loop.RunUntil([&] { return printer.printed >= events; }, std::chrono::seconds(30));
  while (curl->QueuedTasks() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  curl.reset();
  // Events the ended tasks fired last, and none beyond the expected ones.
  loop.RunUntil([] { return false; }, std::chrono::milliseconds(100));
  std::cout << json{{"state", State(*app)}}.dump() << std::endl;
  return printer.printed == events ? 0 : 1;
}
