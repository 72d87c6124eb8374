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

void LoadIcons(std::vector<GameInfo>& games, const std::string& folder) {
  IconFiles icons(folder);
  for (GameInfo& game : games) game.icon = icons.Take(game.id);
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

  std::vector<int> userGameIds;
  if (count > 0 && !ParseUserIds(userIds, userGameIds)) return false;

  // Each game is read once into the all-games list; the other lists are built from it once its
  // icon is there, so every copy shares the one bitmap and each icon is looked up once.
  std::vector<GameInfo> allGamesList(static_cast<size_t>(count));
  std::map<int, std::string> iconUrls;
  std::string narrow;
  auto element = std::as_const(list).begin();
  for (GameInfo& game : allGamesList) {
    if (!ReadGame(*element++, narrow, game)) return false;
    auto path = gamePaths.find(game.id);
    if (path != gamePaths.end()) game.exePath = path->second.path;
    iconUrls[game.id] = WideToAnsi(game.iconUrl);
  }
  list = Json::Value();

  CDownload& download = CDownload::getSingleton();
  download.SetIconUrls(std::move(iconUrls));
  download.startdownload_ico();
  LoadIcons(allGamesList, GamesFolderAnsi());

  std::vector<std::string> categoryIds;
  for (const CategoryInfo& category : categories) categoryIds.push_back(std::to_string(category.id));
  std::map<int, std::vector<GameInfo>> gamesByCategory;
  std::vector<bool> listed(allGamesList.size(), false);
  for (size_t index = 0; index < allGamesList.size(); ++index) {
    for (size_t category = 0; category < categories.size(); ++category) {
      if (!ListsGame(allGamesList[index], categoryIds[category])) continue;
      listed[index] = true;
      // The all-games category's own list is the sorted one below.
      if (categories[category].id != -1) gamesByCategory[categories[category].id].push_back(allGamesList[index]);
    }
  }
  std::vector<GameInfo>& sorted = gamesByCategory[-1];
  std::vector<size_t> order = AllGamesOrder(allGamesList, listed);
  sorted.reserve(order.size());
  for (size_t index : order) sorted.push_back(allGamesList[index]);

  // A game of the user's takes the time once more as it joins the user's games, and keeps the
  // last one in the all-games list; the category lists keep the time it was read.
  std::vector<GameInfo> myGames;
  for (GameInfo& game : allGamesList)
    for (int id : userGameIds)
      if (id == game.id) {
        game.orderKey = UnixTimeText();
        myGames.push_back(game);
      }

  app->SetGamesByCategory(std::move(gamesByCategory));
  app->SetMyGames(std::move(myGames));
  app->SetAllGames(std::move(allGamesList));
  FireEventGameGetCatesFinish(200, "");
  return true;
}
