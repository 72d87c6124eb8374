// The game list of the catalogue: deciphered, joined with the user's games, the remembered
// executable paths and the categories, its icons fetched and loaded, stored in CApp.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <json/value.h>

#include "ApiReply.h"
#include "CApp.h"
#include "CDownload.h"
#include "CINIConfig.h"
#include "CacheFiles.h"
#include "CatalogueMessages.h"
#include "Curl.h"
#include "EventGameGetCatesFinish.h"
#include "GameListCipher.h"
#include "ImageFiles.h"
#include "StringUtils.h"
#include "TextConvert.h"
#include "TimeUtils.h"

namespace {

std::u16string UnixTimeText() { return Utf8ToWide(std::to_string(GetUnixTime())); }

bool ReadWideText(const Json::Value& object, const char* key, std::u16string& text) {
  std::string narrow;
  if (!ReadLooseText(object, key, narrow)) return false;
  text = Utf8ToWide(narrow);
  return true;
}

bool ReadRegions(const Json::Value& game, std::vector<RegionInfo>& regions) {
  Json::Value elements;
  if (!ReadList(game, "cates", elements)) return false;
  for (const Json::Value& element : elements) {
    RegionInfo region;
    if (!ReadWideText(element, "catename", region.name) || !ReadLooseInt(element, "id", region.id)) return false;
    regions.push_back(region);
  }
  return true;
}

bool ReadGame(const Json::Value& element, GameInfo& game) {
  std::string topCates;
  if (!element.isObject() || !ReadWideText(element, "gname", game.name) || !ReadWideText(element, "ico", game.iconUrl) ||
      !ReadWideText(element, "createtime", game.createTime) || !ReadLooseText(element, "twocates", game.twoCates) ||
      !ReadLooseText(element, "process_name", game.processNames) || !ReadLooseInt(element, "id", game.id) ||
      !ReadLooseInt(element, "type", game.type) || !ReadLooseText(element, "topcates", topCates) ||
      !ReadRegions(element, game.regions))
    return false;
  SplitString(topCates, ",", game.topCateIds);
  game.orderKey = UnixTimeText();
  return true;
}

void LoadIcon(GameInfo& game, const std::string& folder) {
  game.icon = LoadImageFile(fmt::format("{}/game_{}.png", folder, game.id));
}

}  // namespace

void Curl::ParseGameList(std::string encrypted) {
  if (!ReadGameList(encrypted)) FireEventGameGetCatesFinish(-1, kCatalogueParseFailure);
}

bool Curl::ReadGameList(const std::string& encrypted) {
  CApp* app = CApp::GetInstance();
  std::vector<std::string> userIds;
  {
    CINIConfig& config = CINIConfig::getSingleton();
    auto lock = config.Lock();
    config.Load();
    std::string ids = config.Get("config.gamelist", "");
    if (!ids.empty()) {
      app->SetMyGameIds(ids);
      SplitString(ids, "|", userIds);
    }
  }
  std::string text;
  if (encrypted.empty() || !DecryptGameList(encrypted, text)) return false;
  std::vector<CategoryInfo> categories = app->GetCategories();

  std::map<int, GamePathInfo> gamePaths;
  switch (ReadGamePaths(GamePathCachePath(), gamePaths)) {
    case CacheRead::Read: app->SetGamePaths(gamePaths); break;
    // Reported once; the paths read before the bad entry still serve this load.
    case CacheRead::Malformed: FireEventGameGetCatesFinish(-1, kCatalogueParseFailure); break;
    case CacheRead::Missing: break;
  }

  Json::Value list;
  if (!ParseApiReply(text, list)) return false;
  int count = list.isArray() || list.isObject() ? static_cast<int>(list.size()) : 0;
  CategoryInfo allGames;
  allGames.id = -1;
  allGames.name = Utf8ToWide(fmt::format("全部游戏({})", count));
  categories.push_back(allGames);
  app->SetCategories(categories);
  if (count > 0 && !list.isArray()) return false;

  std::map<int, std::vector<GameInfo>> gamesByCategory;
  std::vector<GameInfo> categoryGames, myGames, allGamesList;
  std::map<int, std::string> iconUrls;
  for (int index = 0; index < count; ++index) {
    GameInfo game;
    if (!ReadGame(list[index], game)) return false;
    auto path = gamePaths.find(game.id);
    if (path != gamePaths.end()) game.exePath = path->second.path;
    for (const CategoryInfo& category : categories) {
      if (std::find(game.topCateIds.begin(), game.topCateIds.end(), std::to_string(category.id)) == game.topCateIds.end())
        continue;
      gamesByCategory[category.id].push_back(game);
      categoryGames.push_back(game);
    }
    for (const std::string& userId : userIds) {
      int id = 0;
      if (!ParseLeadingInt(userId, id)) return false;
      if (id != game.id) continue;
      game.orderKey = UnixTimeText();
      myGames.push_back(game);
    }
    iconUrls[game.id] = WideToAnsi(game.iconUrl);
    allGamesList.push_back(game);
  }
  std::stable_sort(categoryGames.begin(), categoryGames.end(),
                   [](const GameInfo& a, const GameInfo& b) { return a.name < b.name; });
  categoryGames.erase(std::unique(categoryGames.begin(), categoryGames.end(),
                                  [](const GameInfo& a, const GameInfo& b) { return a.name == b.name; }),
                      categoryGames.end());
  gamesByCategory[-1] = categoryGames;

  CDownload& download = CDownload::getSingleton();
  download.SetIconUrls(iconUrls);
  download.startdownload_ico();

  std::string folder = GamesFolderAnsi();
  for (auto& [id, games] : gamesByCategory)
    for (GameInfo& game : games) LoadIcon(game, folder);
  for (GameInfo& game : myGames) LoadIcon(game, folder);
  for (GameInfo& game : allGamesList) LoadIcon(game, folder);
  app->SetGamesByCategory(gamesByCategory);
  app->SetMyGames(myGames);
  app->SetAllGames(allGamesList);
  FireEventGameGetCatesFinish(200, "");
  return true;
}
