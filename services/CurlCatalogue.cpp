// The catalogue load: remembered regions from ca.data, then the reply's categories, area codes
// and web links, then the game list.
#include <utility>

#include <json/value.h>

#include "ApiReply.h"
#include "CacheFiles.h"
#include "CatalogueMessages.h"
#include "Curl.h"
#include "app/CApp.h"
#include "app/TextConvert.h"
#include "events/EventGameGetCatesFinish.h"

namespace {

// Every element of data.cate must give catename, id and type; the first one that does not fails
// the whole read, and StoreReply then drops the partial vector.
bool ReadCategories(const Json::Value& data, std::vector<CategoryInfo>& categories) {
  const Json::Value* elements = nullptr;
  if (!ReadList(data, "cate", elements)) return false;
  for (const Json::Value& element : *elements) {
    CategoryInfo category;
    std::string name;
    if (!ReadLooseText(element, "catename", name) || !ReadLooseInt(element, "id", category.id) ||
        !ReadLooseInt(element, "type", category.type))
      return false;
    category.name = Utf8ToWide(name);
    categories.push_back(category);
  }
  return true;
}

// The same all-or-nothing rule holds for data.code: country, id and code must each read.
bool ReadAreaCodes(const Json::Value& data, std::vector<AreaCodeInfo>& codes) {
  const Json::Value* elements = nullptr;
  if (!ReadList(data, "code", elements)) return false;
  for (const Json::Value& element : *elements) {
    AreaCodeInfo code;
    std::string country;
    if (!ReadLooseText(element, "country", country) || !ReadLooseInt(element, "id", code.id) ||
        !ReadLooseInt(element, "code", code.code))
      return false;
    code.country = Utf8ToWide(country);
    codes.push_back(code);
  }
  return true;
}

bool ReadWebLinks(const Json::Value& data, WebLinks& links) {
  Json::Value web;
  if (!ReadMember(data, "web", web)) return false;
  // fields and keys are parallel arrays, so the i-th key fills the i-th field; both must keep the
  // same six entries in the same order.
  std::u16string* fields[] = {&links.webhome, &links.webbuy, &links.webkflink,
                              &links.webpclink, &links.webwx, &links.webyoux};
  const char* keys[] = {"webhome", "webbuy", "webkflink", "webpclink", "webwx", "webyoux"};
  for (int i = 0; i < 6; ++i) {
    std::string text;
    // The first link that does not read stops the loop; links stays local to StoreReply, so CApp
    // keeps its old links.
    if (!ReadString(web, keys[i], text)) return false;
    *fields[i] = Utf8ToWide(text);
  }
  return true;
}

// Stores in the catalogue's fixed order; false at the first member that cannot be read, with
// what was stored before it kept.
bool StoreReply(const Json::Value& root, std::string& gameList) {
  CApp* app = CApp::GetInstance();
  Json::Value data;
  std::vector<CategoryInfo> categories;
  std::vector<AreaCodeInfo> codes;
  WebLinks links;
  int iscn = 0;
  // Area codes are stored as soon as both lists read, before the web links are tried, so a failure
  // there leaves new area codes beside the old links and categories.
  if (!ReadMember(root, "data", data) || !ReadCategories(data, categories) || !ReadAreaCodes(data, codes)) return false;
  app->SetAreaCodes(codes);
  if (!ReadWebLinks(data, links)) return false;
  app->SetWebLinks(links);
  // iscn must read as an integer or the load stops before the categories are stored.
  if (!ReadJsonInt(data, "iscn", iscn)) return false;
  app->SetCategories(categories);
  // The encrypted game list comes back through gameList; a missing gamelis fails after the
  // categories are already stored.
  return ReadLooseText(data, "gamelis", gameList);
}

}  // namespace

void Curl::ExecGetData(std::string query) { ReadDataReply(get(query)); }

void Curl::ReadDataReply(const std::string& reply) {
  // An empty reply means no base URL answered, so the region cache is not even read.
  if (reply.empty()) return FireEventGameGetCatesFinish(kCatalogueFailed, kCatalogueNetworkFailure);
  std::map<std::u16string, RegionInfo> choices;
  switch (ReadRegionChoices(RegionCachePath(), choices)) {
    case CacheRead::Read: CApp::GetInstance()->SetRegionChoices(choices); break;
    // A cache that cannot be read is reported once; the load goes on without it.
    case CacheRead::Malformed: FireEventGameGetCatesFinish(kCatalogueFailed, kCatalogueParseFailure); break;
    case CacheRead::Missing: break;
  }
  Json::Value root;
  if (!ParseApiReply(reply, root)) return FireEventGameGetCatesFinish(kCatalogueFailed, kCatalogueParseFailure);
  if (!IsSuccessReply(root)) {
    std::string message;
    // The service's own msg is shown when it reads; otherwise the generic parse failure is used.
    return FireEventGameGetCatesFinish(kCatalogueFailed, ReadString(root, "msg", message) ? message : kCatalogueParseFailure);
  }
  std::string gameList;
  if (!StoreReply(root, gameList)) return FireEventGameGetCatesFinish(kCatalogueFailed, kCatalogueParseFailure);
  ParseGameList(std::move(gameList));
}
