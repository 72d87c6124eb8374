// The game list of the catalogue: deciphered, joined with the user's games, the remembered
// executable paths and the categories, its icons fetched and loaded, stored in CApp.
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <json/value.h>

#include "ApiReply.h"
#include "CDownload.h"
#include "CacheFiles.h"
#include "CatalogueMessages.h"
#include "Curl.h"
#include "GameListCipher.h"
#include "ImageFiles.h"
#include "app/CApp.h"
#include "app/CINIConfig.h"
#include "app/StringUtils.h"
#include "app/TextConvert.h"
#include "app/TimeUtils.h"
#include "events/EventGameGetCatesFinish.h"
#include "soui/CAutoRefPtr.h"

namespace {

std::u16string UnixTimeText() { return Utf8ToWide(std::to_string(GetUnixTime())); }

// The texts of one load pass through `narrow` on their way to wide text, so its room is reused.
bool ReadWideText(const Json::Value& member, std::string& narrow, std::u16string& text) {
  if (!ReadLooseText(member, narrow)) return false;
  text = Utf8ToWide(narrow);
  return true;
}

constexpr std::string_view kRegionKeys[] = {"catename", "id"};

bool ReadRegions(const Json::Value& cates, std::string& narrow, std::vector<RegionInfo>& regions) {
  const Json::Value* elements = nullptr;
  if (!ReadList(cates, elements)) return false;
  regions.reserve(elements->size());
  for (const Json::Value& element : *elements) {
    const Json::Value* members[std::size(kRegionKeys)];
    RegionInfo region;
    if (!FindMembers(element, kRegionKeys, members) || !ReadWideText(*members[0], narrow, region.name) ||
        !ReadLooseInt(*members[1], region.id))
      return false;
    regions.push_back(std::move(region));
  }
  return true;
}

// A game's members, in the order they are read.
enum GameMember { kName, kIconUrl, kCreateTime, kTwoCates, kProcessNames, kId, kType, kTopCates, kRegions };
constexpr std::string_view kGameKeys[] = {"gname", "ico",  "createtime", "twocates", "process_name",
                                          "id",    "type", "topcates",   "cates"};

// The time a game is read is its order key: the user's games added later sort after them.
bool ReadGame(const Json::Value& element, std::string& narrow, GameInfo& game) {
  const Json::Value* members[std::size(kGameKeys)];
  std::string topCates;
  if (!element.isObject() || !FindMembers(element, kGameKeys, members) ||
      !ReadWideText(*members[kName], narrow, game.name) || !ReadWideText(*members[kIconUrl], narrow, game.iconUrl) ||
      !ReadWideText(*members[kCreateTime], narrow, game.createTime) ||
      !ReadLooseText(*members[kTwoCates], game.twoCates) ||
      !ReadLooseText(*members[kProcessNames], game.processNames) || !ReadLooseInt(*members[kId], game.id) ||
      !ReadLooseInt(*members[kType], game.type) || !ReadLooseText(*members[kTopCates], topCates) ||
      !ReadRegions(*members[kRegions], narrow, game.regions))
    return false;
  SplitString(topCates, ",", game.topCateIds);
  game.orderKey = UnixTimeText();
  return true;
}

// The user's game ids of config.gamelist as numbers, in their order; false when one is none.
bool ParseUserIds(const std::vector<std::string>& texts, std::vector<int>& ids) {
  for (const std::string& text : texts) {
    int id = 0;
    if (!ParseLeadingInt(text, id)) return false;
    ids.push_back(id);
  }
  return true;
}

bool ListsGame(const GameInfo& game, const std::string& categoryId) {
  return std::find(game.topCateIds.begin(), game.topCateIds.end(), categoryId) != game.topCateIds.end();
}

// The games of the all-games category: each game some category lists, sorted by name (by UTF-16
// code unit, the first of a name in list order kept), as indices into the list.
std::vector<size_t> AllGamesOrder(const std::vector<GameInfo>& games, const std::vector<bool>& listed) {
  std::vector<size_t> order;
  for (size_t index = 0; index < games.size(); ++index)
    if (listed[index]) order.push_back(index);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return games[a].name < games[b].name; });
  order.erase(std::unique(order.begin(), order.end(), [&](size_t a, size_t b) { return games[a].name == games[b].name; }),
              order.end());
  return order;
}

// The icons on disk, by file name, read once: most games of a large catalogue have no icon on
// disk yet (a first run, icons the service does not have), and opening each missing file costs
// more than the listing. Each file is decoded the first time a game asks for it; the games of
// one id (a game the list names twice) share that bitmap, each holding a reference of its own.
class IconFiles {
 public:
  explicit IconFiles(const std::string& folder) : m_folder(folder) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
      m_bitmaps.emplace(entry->path().filename().string(), Icon());
  }

  // A reference of the caller's own on the game's icon, or none.
  SOUI::IBitmap* Take(int gameId) {
    if (m_bitmaps.empty()) return nullptr;
    std::string name = fmt::format("game_{}.png", gameId);
    auto file = m_bitmaps.find(name);
    if (file == m_bitmaps.end()) return nullptr;
    Icon& icon = file->second;
    if (!icon.decoded) {
      icon.decoded = true;
      icon.bitmap.Attach(LoadImageFile(m_folder + "/" + name));
    }
    if (icon.bitmap) icon.bitmap->AddRef();
    return icon.bitmap;
  }

 private:
  struct Icon {
    bool decoded = false;
    SOUI::CAutoRefPtr<SOUI::IBitmap> bitmap;  // none when the file is no image
  };
  std::string m_folder;
  std::unordered_map<std::string, Icon> m_bitmaps;
};

// The user's game ids as config.gamelist lists them, read afresh from sys.ini and remembered in
// CApp; none when the list is empty.
std::vector<std::string> ReadUserIds(CApp& app) {
  std::vector<std::string> ids;
  CINIConfig& config = CINIConfig::getSingleton();
  auto lock = config.Lock();
  config.Load();
  std::string list = config.Get("config.gamelist", "");
  if (list.empty()) return ids;
  app.SetMyGameIds(list);
  SplitString(list, "|", ids);
  return ids;
}

// The remembered executable paths, stored in CApp when the cache reads.
std::map<int, GamePathInfo> ReadGamePathCache(CApp& app) {
  std::map<int, GamePathInfo> paths;
  switch (ReadGamePaths(GamePathCachePath(), paths)) {
    case CacheRead::Read: app.SetGamePaths(paths); break;
    // Reported once; the paths read before the bad entry still serve this load.
    case CacheRead::Malformed: FireEventGameGetCatesFinish(kCatalogueFailed, kCatalogueParseFailure); break;
    case CacheRead::Missing: break;
  }
  return paths;
}

// The category after the service's: every game, with the number of games the list holds.
CategoryInfo AllGamesCategory(int count) {
  CategoryInfo category;
  category.id = -1;
  category.name = Utf8ToWide(fmt::format("全部游戏({})", count));
  return category;
}

// The games of the list in its order, each with its remembered path; false at the first game
// that cannot be read. The list's room is given back as soon as the games are out of it.
bool ReadGames(Json::Value list, int count, const std::map<int, GamePathInfo>& paths, std::vector<GameInfo>& games) {
  games.resize(static_cast<size_t>(count));
  std::string narrow;
  auto element = std::as_const(list).begin();
  for (GameInfo& game : games) {
    if (!ReadGame(*element++, narrow, game)) return false;
    auto path = paths.find(game.id);
    if (path != paths.end()) game.exePath = path->second.path;
  }
  return true;
}

// The downloader fetches the icons the games name; the ones already on disk are loaded now.
void HandIconsOver(std::vector<GameInfo>& games) {
  std::map<int, std::string> iconUrls;
  for (const GameInfo& game : games) iconUrls[game.id] = WideToAnsi(game.iconUrl);
  CDownload& download = CDownload::getSingleton();
  download.SetIconUrls(std::move(iconUrls));
  download.startdownload_ico();
  IconFiles icons(GamesFolderAnsi());
  for (GameInfo& game : games) game.icon = icons.Take(game.id);
}

// Each category's games in list order, and under the all-games id every game some category
// lists, sorted by name. The lists are built from the games once their icons are there, so
// every copy shares the one bitmap.
std::map<int, std::vector<GameInfo>> BuildCategoryLists(const std::vector<GameInfo>& games,
                                                       const std::vector<CategoryInfo>& categories) {
  std::vector<std::string> categoryIds;
  for (const CategoryInfo& category : categories) categoryIds.push_back(std::to_string(category.id));
  std::map<int, std::vector<GameInfo>> lists;
  std::vector<bool> listed(games.size(), false);
  for (size_t index = 0; index < games.size(); ++index) {
    for (size_t category = 0; category < categories.size(); ++category) {
      if (!ListsGame(games[index], categoryIds[category])) continue;
      listed[index] = true;
      // The all-games category's own list is the sorted one below.
      if (categories[category].id != -1) lists[categories[category].id].push_back(games[index]);
    }
  }
  std::vector<GameInfo>& sorted = lists[-1];
  std::vector<size_t> order = AllGamesOrder(games, listed);
  sorted.reserve(order.size());
  for (size_t index : order) sorted.push_back(games[index]);
  return lists;
}

// A game of the user's takes the time once more as it joins the user's games, and keeps the
// last one in the all-games list; the category lists keep the time it was read.
std::vector<GameInfo> TakeUserGames(std::vector<GameInfo>& games, const std::vector<int>& userGameIds) {
  std::vector<GameInfo> mine;
  for (GameInfo& game : games)
    for (int id : userGameIds)
      if (id == game.id) {
        game.orderKey = UnixTimeText();
        mine.push_back(game);
      }
  return mine;
}

}  // namespace

void Curl::ParseGameList(std::string encrypted) {
  if (!ReadGameList(encrypted)) FireEventGameGetCatesFinish(kCatalogueFailed, kCatalogueParseFailure);
}

bool Curl::ReadGameList(const std::string& encrypted) {
  CApp& app = *CApp::GetInstance();
  std::vector<std::string> userIds = ReadUserIds(app);
  std::string text;
  if (encrypted.empty() || !DecryptGameList(encrypted, text)) return false;
  std::vector<CategoryInfo> categories = app.GetCategories();
  std::map<int, GamePathInfo> gamePaths = ReadGamePathCache(app);
  Json::Value list;
  if (!ParseApiReply(text, list)) return false;
  const int count = list.isArray() || list.isObject() ? static_cast<int>(list.size()) : 0;
  categories.push_back(AllGamesCategory(count));
  app.SetCategories(categories);
  if (count > 0 && !list.isArray()) return false;
  std::vector<int> userGameIds;
  if (count > 0 && !ParseUserIds(userIds, userGameIds)) return false;

  std::vector<GameInfo> games;
  if (!ReadGames(std::move(list), count, gamePaths, games)) return false;
  HandIconsOver(games);
  std::map<int, std::vector<GameInfo>> categoryLists = BuildCategoryLists(games, categories);
  std::vector<GameInfo> myGames = TakeUserGames(games, userGameIds);

  app.SetGamesByCategory(std::move(categoryLists));
  app.SetMyGames(std::move(myGames));
  app.SetAllGames(std::move(games));
  FireEventGameGetCatesFinish(kCatalogueReady, "");
  return true;
}
