// The catalogue load in a program folder of its own against the backend stand-in: the reply,
// the game list deciphered with aes.dll, the caches beside the executable, and the icons
// fetched by the pool of twenty.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "backend_fixture.h"
#include "program_folder.h"

namespace {

using backend_test::BackendStandin;
using nlohmann::json;
using servicestest::ChildRun;
using servicestest::ProgramFolder;

// The event message expected whenever the reply, the game list, the settings or a cache cannot be
// read. Several tests compare against it.
constexpr const char* kParseFailure = "登录失败,解析数据失败";

// The expected catalogue event. A successful load carries code 200 and an empty message.
json Catalogue(int code, const std::string& message = "") {
  return {{"event", "catalogue"}, {"code", code}, {"message", message}};
}

class Catalogue_ : public ::testing::Test {
 protected:
  // backend_ and folder_ are members, so every test starts with a new backend and program folder.
  // The test stops here if the backend did not start.
  void SetUp() override { ASSERT_TRUE(backend_.Running()); }

  // Each fault is sent as a control command, defaulting to the game-data service. An ASSERT
  // failure here ends only this helper, not the calling test.
  void Fault(json fault) {
    fault["cmd"] = "fault";
    if (!fault.contains("service")) fault["service"] = "Jorvick.GetData";
    ASSERT_TRUE(backend_.Control(fault)["ok"].get<bool>()) << fault.dump();
  }
  // A game list of our own in place of the demo catalogue's.
  void GameList(const json& games) { Fault({{"kind", "gamelist-text"}, {"text", games.dump()}}); }
  // Icon paths fetched since the last call, with how often each was.
  std::map<std::string, int> IconFetches() {
    // The hits query clears the backend's record, so each call counts only the requests since the
    // previous call. Only paths under /icons/ are kept.
    std::map<std::string, int> fetches;
    json reply = backend_.Control({{"cmd", "hits"}, {"clear", true}});
    EXPECT_TRUE(reply["ok"].get<bool>()) << reply.dump();
    for (const json& hit : reply["hits"]) {
      std::string path = hit["path"].get<std::string>();
      if (path.rfind("/icons/", 0) == 0) ++fetches[path];
    }
    return fetches;
  }
  // Runs the program with the catalogue command against this backend and waits for the given
  // number of events.
  ChildRun Load(int events) { return folder_.Run({"catalogue"}, events, backend_.BaseUrl()); }

  BackendStandin backend_;
  ProgramFolder folder_;
};

// The ids of a list of game records, in their order.
std::vector<int> Ids(const json& games) {
  std::vector<int> ids;
  for (const json& game : games) ids.push_back(game["id"].get<int>());
  return ids;
}

TEST_F(Catalogue_, AFirstRunFetchesEveryIconOnceAndASecondNone) {
  ChildRun run = Load(1);
  ASSERT_EQ(run.events, std::vector<json>{Catalogue(200)}) << run.errors;
  const json& state = run.state;
  // Seven categories, the last being the all-games one with id -1, whose name carries the game
  // count, 33.
  ASSERT_EQ(state["categories"].size(), 7u);
  EXPECT_EQ(state["categories"][6], json({{"id", -1}, {"name", "全部游戏(33)"}}));
  EXPECT_EQ(state["allGames"].size(), 33u);
  EXPECT_GT(state["areaCodes"].get<int>(), 0);
  EXPECT_EQ(state["webLinks"][6], "") << "the catalogue's links carry no vwebbuy";

  std::map<std::string, int> fetches = IconFetches();
  // Each of the 33 icons is requested exactly once.
  EXPECT_EQ(fetches.size(), 33u);
  for (const auto& [path, count] : fetches) EXPECT_EQ(count, 1) << path;
  for (const json& game : state["allGames"]) {
    bool missing = game["id"] == 1032;  // its address answers 404
    EXPECT_EQ(game["icon"].get<bool>(), !missing) << game.dump();
    EXPECT_EQ(std::filesystem::exists(folder_ / ("games/game_" + std::to_string(game["id"].get<int>()) + ".png")),
              !missing);
  }

  // The second run finds the saved icons in the games folder. Only the icon with no file is asked
  // for again, once.
  run = Load(1);
  ASSERT_EQ(run.events, std::vector<json>{Catalogue(200)});
  EXPECT_EQ(IconFetches(), (std::map<std::string, int>{{"/icons/missing_1032.png", 1}}));
  EXPECT_TRUE(run.state["allGames"][0]["icon"].get<bool>());
}

TEST_F(Catalogue_, TheCachesComeBackAndABadOneIsReportedOnce) {
  // Caches placed beside the program before the load show up in the program's state: regions as
  // name to id, and game paths keyed by the id as text.
  testsupport::WriteFile(folder_ / "ca.data", R"j([{"cats":{"catename":"本机线路","id":901},"gname":"连接测试(curl)"}])j");
  testsupport::WriteFile(folder_ / "cagg.data", R"j([{"id":900,"sga":{"gamespth":"/usr/bin/curl","id":900}}])j");
  ChildRun run = Load(1);
  ASSERT_EQ(run.events, std::vector<json>{Catalogue(200)});
  EXPECT_EQ(run.state["regionChoices"], json({{"连接测试(curl)", 901}}));
  EXPECT_EQ(run.state["gamePaths"], json({{"900", "/usr/bin/curl"}}));

  // In each case one cache is bad or empty. A null pointer means that file is absent, and curlPath
  // is the exePath expected for game 900 wherever the load lists that game.
  struct Case {
    const char* name;
    const char* regions;  // ca.data
    const char* paths;    // cagg.data
    json gamePaths;       // CApp's after the load
    const char* curlPath; // the path game 900 carries in this load
  };
  const Case cases[] = {
      {"a malformed region", R"j([{"cats":{"catename":"x","id":"901"},"gname":"连接测试(curl)"}])j", nullptr,
       json::object(), ""},
      {"an empty region cache", "", nullptr, json::object(), ""},
      {"a malformed path after a good one",
       nullptr, R"j([{"id":900,"sga":{"gamespth":"/usr/bin/curl","id":900}},{"id":1}])j", json::object(), "/usr/bin/curl"},
      {"an empty path cache", nullptr, "", json::object(), ""},
  };
  for (const Case& c : cases) {
    // Both files are removed first, so the file a case leaves null really is absent and not left
    // over from the previous case.
    std::filesystem::remove(folder_ / "ca.data");
    std::filesystem::remove(folder_ / "cagg.data");
    if (c.regions) testsupport::WriteFile(folder_ / "ca.data", c.regions);
    if (c.paths) testsupport::WriteFile(folder_ / "cagg.data", c.paths);
    for (int pass = 0; pass < 2; ++pass) {  // a bad cache breaks no later run either
      run = Load(2);
      // A bad cache gives the parse-failure event first and then the normal 200. Both passes
      // expect the same two events, so every run reports the bad file again.
      EXPECT_EQ(run.events, (std::vector<json>{Catalogue(-1, kParseFailure), Catalogue(200)})) << c.name;
      EXPECT_EQ(run.state["regionChoices"], json::object()) << c.name;
      // In the malformed-path case, the good entry read before the bad one still reaches game
      // 900's exePath, while the gamePaths state is empty.
      EXPECT_EQ(run.state["gamePaths"], c.gamePaths) << c.name;
      for (const json& game : run.state["allGames"]) {
        if (game["id"] == 900) {
          EXPECT_EQ(game["exePath"], c.curlPath) << c.name;
        }
      }
    }
  }
}

TEST_F(Catalogue_, EachReplyFaultGivesOneEvent) {
  struct Case {
    const char* name;
    std::vector<json> faults;
    json event;
  };
  // An HTTP 500 and an empty body give the network message. A ret given as text passes on the
  // reply's msg, while a msg that is not text gives the parse-failure message. A category id "7"
  // is read but "x7" is not. An iscn given as text fails, yet a missing iscn does not.
  const Case cases[] = {
      {"HTTP 500", {{{"kind", "status"}}}, Catalogue(-1, "数据为空,检查网络")},
      {"empty body", {{{"kind", "empty-body"}}}, Catalogue(-1, "数据为空,检查网络")},
      {"no JSON", {{{"kind", "not-json"}}}, Catalogue(-1, kParseFailure)},
      {"ret as text", {{{"kind", "ret-string"}}, {{"kind", "set"}, {"field", "msg"}, {"value", "维护中"}}},
       Catalogue(-1, "维护中")},
      {"msg no text", {{{"kind", "set"}, {"field", "ret"}, {"value", 500}}, {{"kind", "set"}, {"field", "msg"}, {"value", 1}}},
       Catalogue(-1, kParseFailure)},
      {"category id x7", {{{"kind", "set"}, {"field", "data.cate.0.id"}, {"value", "x7"}}}, Catalogue(-1, kParseFailure)},
      {"category id as text", {{{"kind", "set"}, {"field", "data.cate.0.id"}, {"value", "7"}}}, Catalogue(200)},
      {"a web link missing", {{{"kind", "missing-field"}, {"field", "data.web.webyoux"}}}, Catalogue(-1, kParseFailure)},
      {"iscn as text", {{{"kind", "set"}, {"field", "data.iscn"}, {"value", "1"}}}, Catalogue(-1, kParseFailure)},
      {"iscn missing", {{{"kind", "missing-field"}, {"field", "data.iscn"}}}, Catalogue(200)},
      {"empty game list", {{{"kind", "empty-gamelist"}}}, Catalogue(-1, kParseFailure)},
      {"undecipherable game list", {{{"kind", "bad-gamelist"}}}, Catalogue(-1, kParseFailure)},
      {"game list no JSON", {{{"kind", "gamelist-text"}, {"text", "no json"}}}, Catalogue(-1, kParseFailure)},
      {"a game id x", {{{"kind", "set"}, {"field", "data.gamelis.0.id"}, {"value", "x"}}}, Catalogue(-1, kParseFailure)},
  };
  for (const Case& c : cases) {
    // Faults are cleared before each case, so those of earlier cases do not pile up.
    ASSERT_TRUE(backend_.Control({{"cmd", "clear-faults"}})["ok"].get<bool>());
    for (const json& fault : c.faults) Fault(fault);
    ChildRun run = Load(1);
    // Exactly one event per case. The child's error output is printed with a mismatch.
    EXPECT_EQ(run.events, std::vector<json>{c.event}) << c.name << "\n" << run.errors;
  }
}

TEST_F(Catalogue_, AWebLinkMissingKeepsTheAreaCodesOnly) {
  // A missing web link ends the read after the area codes: those stay, while categories and games
  // remain empty.
  Fault({{"kind", "missing-field"}, {"field", "data.web.webyoux"}});
  ChildRun run = Load(1);
  EXPECT_GT(run.state["areaCodes"].get<int>(), 0);
  EXPECT_EQ(run.state["categories"], json::array());
  EXPECT_EQ(run.state["allGames"], json::array());
}

// Every game takes the time when it is read, and a game of the user's once more as it joins the
// user's games: on a clock that moves at each read, as a load that spans a second boundary
// sees it, the user's games keep the order of the list.
TEST_F(Catalogue_, EachGameTakesTheTimeWhenItIsRead) {
  // The smallest game record the reader takes, listed in category 1 with no icon and no regions.
  auto game = [](int id) {
    return json{{"id", id}, {"gname", "g" + std::to_string(id)}, {"ico", ""}, {"createtime", ""},
                {"twocates", ""}, {"process_name", ""}, {"type", 1}, {"topcates", "1"}, {"cates", json::array()}};
  };
  GameList(json::array({game(11), game(12), game(13)}));
  // The user's games are stored as 13 then 12, the reverse of the list's order.
  folder_.WriteSettings({"gamelist=13|12"});
  // The extra variable starts the program's clock at 1700000000 and advances it at each read, so
  // every read time is distinct.
  ChildRun run = folder_.Run({"catalogue"}, 1, backend_.BaseUrl(), {"PARVO_TEST_STEPPING_TIME=1700000000"});
  ASSERT_EQ(run.events, std::vector<json>{Catalogue(200)}) << run.errors;
  auto keys = [](const json& games) {
    std::vector<long long> keys;
    for (const json& game : games) keys.push_back(std::stoll(game["orderKey"].get<std::string>()));
    return keys;
  };
  std::vector<long long> listed = keys(run.state["byCategory"]["1"]);
  std::vector<long long> mine = keys(run.state["myGames"]);
  ASSERT_EQ(listed.size(), 3u);
  // The user's games come out in the list's order, 12 then 13, not in the order of the settings.
  ASSERT_EQ(Ids(run.state["myGames"]), (std::vector<int>{12, 13}));
  EXPECT_GE(listed[0], 1700000000);
  EXPECT_LT(listed[0], listed[1]);
  EXPECT_LT(listed[1], listed[2]);
  // Joining the user's games gives a game a second, later key: both exceed the key of the last
  // listed game.
  EXPECT_GT(mine[0], listed[2]);
  EXPECT_LT(mine[0], mine[1]);
  // In all games, game 11 keeps its listed key, while 12 and 13 carry the keys they took on
  // joining the user's games.
  EXPECT_EQ(keys(run.state["allGames"]), (std::vector<long long>{listed[0], mine[0], mine[1]}));
}

TEST_F(Catalogue_, GamesOfTheCategoriesAsTheAllGamesCategoryShowsThem) {
  // The smallest game record the reader takes, with a chosen name and topcates, the category ids
  // the game is listed under.
  auto game = [](int id, const char* name, const char* topcates) {
    return json{{"id", id}, {"gname", name}, {"ico", ""}, {"createtime", ""}, {"twocates", ""},
                {"process_name", ""}, {"type", 1}, {"topcates", topcates}, {"cates", json::array()}};
  };
  struct Case {
    const char* name;
    json games;
    const char* gamelist;  // config.gamelist
    const char* allName;
    std::vector<int> all;             // the all-games category, in its order
    std::map<std::string, std::vector<int>> categories;  // the reply's categories 1 and 2
    std::vector<int> mine;
  };
  // The all-games name counts every game read, while its list leaves out games in no reply
  // category (14 is under 9), keeps one game per name and sorts by code units: "B" (0x42) before
  // "b" (0x62) before 中. The user's list keeps repeats and drops ids the list lacks (99).
  const Case cases[] = {
      {"sorted by name, unlisted left out", json::array({game(12, "c", "1"), game(13, "a", "2"), game(14, "b", "9")}),
       "", "全部游戏(3)", {13, 12}, {{"1", {12}}, {"2", {13}}}, {}},
      {"one game per name", json::array({game(21, "same", "1"), game(22, "same", "2")}), "", "全部游戏(2)", {21},
       {{"1", {21}}, {"2", {22}}}, {}},
      {"listed by two categories", json::array({game(31, "x", "1,2")}), "", "全部游戏(1)", {31},
       {{"1", {31}}, {"2", {31}}}, {}},
      {"a user's game twice", json::array({game(12, "c", "1")}), "12|12|99", "全部游戏(1)", {12}, {{"1", {12}}}, {12, 12}},
      {"null", json(nullptr), "", "全部游戏(0)", {}, {}, {}},
      {"code units, not collation", json::array({game(41, "b", "1"), game(42, "B", "1"), game(43, "中", "1")}), "",
       "全部游戏(3)", {42, 41, 43}, {{"1", {41, 42, 43}}}, {}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(backend_.Control({{"cmd", "clear-faults"}})["ok"].get<bool>());
    GameList(c.games);
    folder_.WriteSettings({std::string("gamelist=") + c.gamelist});
    ChildRun run = Load(1);
    ASSERT_EQ(run.events, std::vector<json>{Catalogue(200)}) << c.name << run.errors;
    EXPECT_EQ(run.state["categories"].back()["name"], c.allName) << c.name;
    // The all-games category appears under id -1 in byCategory.
    EXPECT_EQ(Ids(run.state["byCategory"]["-1"]), c.all) << c.name;
    for (const char* id : {"1", "2"}) {
      auto expected = c.categories.count(id) ? c.categories.at(id) : std::vector<int>{};
      // A category absent from byCategory counts as empty, through value() with an empty array.
      EXPECT_EQ(Ids(run.state["byCategory"].value(id, json::array())), expected) << c.name << " category " << id;
    }
    EXPECT_EQ(Ids(run.state["myGames"]), c.mine) << c.name;
  }
  GameList(json::array({game(12, "c", "1")}));
  // An id in the settings that is not a number makes the whole load fail.
  folder_.WriteSettings({"gamelist=12|abc"});
  EXPECT_EQ(Load(1).events, std::vector<json>{Catalogue(-1, kParseFailure)});
}

TEST_F(Catalogue_, EachGameMemberIsTakenAsTheReplysOtherMembersAre) {
  // A valid game with one region. Each case changes or erases one member of it.
  const json base = {{"id", 51}, {"gname", "g"}, {"ico", ""}, {"createtime", ""}, {"twocates", ""},
                     {"process_name", ""}, {"type", 1}, {"topcates", "1"},
                     {"cates", json::array({{{"id", 7}, {"catename", "r"}}})}};
  struct Case {
    const char* name;
    const char* member;  // in the game, or "cates.0." and a member of its first region
    json value;          // null erases the member
    bool read;           // false: the load fails
    const char* gameName;
    int id;
    size_t regions;
  };
  // A name given as a number or boolean becomes its text, and a missing name becomes empty, but a
  // list or object fails the load. An id "52x" is read as 52. Regions that are missing, given as
  // text or an empty object give none, while an object with members fails.
  const Case cases[] = {
      {"a name as a number", "gname", 12, true, "12", 51, 1},
      {"a name as true", "gname", true, true, "true", 51, 1},
      {"a name missing", "gname", nullptr, true, "", 51, 1},
      {"a name as a list", "gname", json::array({"g"}), false, "", 0, 0},
      {"a name as an object", "gname", json::object({{"a", 1}}), false, "", 0, 0},
      {"an id as text with a tail", "id", "52x", true, "g", 52, 1},
      {"an id missing", "id", nullptr, false, "", 0, 0},
      {"a type as a fraction", "type", 2.5, true, "g", 51, 1},
      {"process names as a list", "process_name", json::array(), false, "", 0, 0},
      {"regions missing", "cates", nullptr, true, "g", 51, 0},
      {"regions as text", "cates", "x", true, "g", 51, 0},
      {"regions as an object with members", "cates", json::object({{"a", 1}}), false, "", 0, 0},
      {"regions as an empty object", "cates", json::object(), true, "g", 51, 0},
      {"a region as a number", "cates", json::array({5}), false, "", 0, 0},
      {"a region as null", "cates", json::array({nullptr}), false, "", 0, 0},
      {"a region's id missing", "cates.0.id", nullptr, false, "", 0, 0},
      {"a region's name as a number", "cates.0.catename", 3, true, "g", 51, 1},
      {"a region's name as an object", "cates.0.catename", json::object({{"a", 1}}), false, "", 0, 0},
  };
  for (const Case& c : cases) {
    json game = base;
    std::string member = c.member;
    // A member beginning with "cates.0." addresses the first region, and the 8-character prefix is
    // dropped: "cates.0.id" becomes "id".
    json& object = member.rfind("cates.0.", 0) == 0 ? game["cates"][0] : game;
    if (member.rfind("cates.0.", 0) == 0) member = member.substr(8);
    // A null value marks erasure, since the case table has no other way to say that a member is
    // absent.
    if (c.value.is_null()) {
      object.erase(member);
    } else {
      object[member] = c.value;
    }
    ASSERT_TRUE(backend_.Control({{"cmd", "clear-faults"}})["ok"].get<bool>());
    GameList(json::array({game}));
    ChildRun run = Load(1);
    ASSERT_EQ(run.events, std::vector<json>{Catalogue(c.read ? 200 : -1, c.read ? "" : kParseFailure)})
        << c.name << run.errors;
    if (!c.read) {
      // A failed load keeps no games at all.
      EXPECT_EQ(run.state["allGames"], json::array()) << c.name;
      continue;
    }
    ASSERT_EQ(run.state["allGames"].size(), 1u) << c.name;
    const json& read = run.state["allGames"][0];
    EXPECT_EQ(read["name"], c.gameName) << c.name;
    EXPECT_EQ(read["id"], c.id) << c.name;
    EXPECT_EQ(read["regions"], c.regions) << c.name;
  }
}

TEST_F(Catalogue_, EachGameIconIsLoadedOnceAndSharedByEveryRecordOfTheGame) {
  // Game 1001's icon is served, 1002's is not; each is listed twice by the reply, under two
  // categories and among the user's games.
  auto game = [&](int id, const char* name, const char* file) {
    // The icon address points at this backend's icon service. The lambda captures the fixture so
    // it can use the backend's base URL.
    return json{{"id", id}, {"gname", name}, {"ico", backend_.BaseUrl() + "icons/" + file}, {"createtime", ""},
                {"twocates", ""}, {"process_name", ""}, {"type", 1}, {"topcates", "1,2"}, {"cates", json::array()}};
  };
  // Four records, two for each id under different names. 1001's icon file is served and 1002's is
  // not.
  GameList(json::array({game(1001, "a", "game_1001.png"), game(1002, "b", "none_1002.png"),
                        game(1001, "c", "game_1001.png"), game(1002, "d", "none_1002.png")}));
  folder_.WriteSettings({"gamelist=1002|1001"});
  ChildRun run = Load(1);
  ASSERT_EQ(run.events, std::vector<json>{Catalogue(200)}) << run.errors;
  // Each icon address is requested once, even though it appears in two records, including 1002's,
  // which is never served.
  EXPECT_EQ(IconFetches(), (std::map<std::string, int>{{"/icons/game_1001.png", 1}, {"/icons/none_1002.png", 1}}));

  std::map<int, int> records;
  std::set<json> bitmaps;
  // Counts the records of each id in a list, checks that only 1001 has an icon, and collects the
  // bitmap value of every 1001 record.
  auto check = [&](const json& games, const std::string& list) {
    for (const json& record : games) {
      int id = record["id"].get<int>();
      ++records[id];
      EXPECT_EQ(record["icon"].get<bool>(), id == 1001) << list << " " << id;
      if (id == 1001) bitmaps.insert(record["bitmap"]);
    }
  };
  for (const auto& [category, games] : run.state["byCategory"].items()) check(games, "category " + category);
  check(run.state["myGames"], "my games");
  check(run.state["allGames"], "all games");
  // Both records of each game (the names differ) in each of the five lists: categories 1, 2 and
  // the all-games one, the user's games and all games.
  EXPECT_EQ(records, (std::map<int, int>{{1001, 10}, {1002, 10}}));
  EXPECT_EQ(bitmaps.size(), 1u) << "every record of game 1001 holds the one bitmap loaded";
}

TEST_F(Catalogue_, TheIconBatchSurvivesMissingAndSlowIcons) {
  json games = json::array();
  std::vector<int> present;
  for (int i = 0; i < 30; ++i) {
    int id = 1001 + i;
    std::string icon = backend_.BaseUrl() + "icons/game_" + std::to_string(id) + ".png";
    // i % 7 == 3 names an icon the backend does not serve: i of 3, 10, 17 and 24, so games 1004,
    // 1011, 1018 and 1025.
    if (i % 7 == 3) icon = backend_.BaseUrl() + "icons/none_" + std::to_string(id) + ".png";
    else present.push_back(id);
    // i % 5 == 0 adds ?slow for the delay fault to match: games 1001, 1006, 1011, 1016, 1021 and
    // 1026, so 1011 is both slow and missing.
    if (i % 5 == 0) icon += "?slow";
    games.push_back({{"id", id}, {"gname", "g" + std::to_string(id)}, {"ico", icon}, {"createtime", ""},
                     {"twocates", ""}, {"process_name", ""}, {"type", 1}, {"topcates", "1"}, {"cates", json::array()}});
  }
  GameList(games);
  // Icon requests matched by slow are held for 1500 ms before the reply.
  Fault({{"service", "icons"}, {"kind", "delay"}, {"ms", 1500}, {"match", "slow"}});
  ChildRun run = Load(1);
  ASSERT_EQ(run.events, std::vector<json>{Catalogue(200)}) << run.errors;
  std::map<std::string, int> fetches = IconFetches();
  EXPECT_EQ(fetches.size(), 30u);
  // Each of the 30 icons is asked for once, so neither the missing nor the slow ones are retried.
  for (const auto& [path, count] : fetches) EXPECT_EQ(count, 1) << path;
  // The icon file the backend serves, used to check that the slow download arrived complete.
  std::string sample = testsupport::ReadFile(std::string(PARVO_DIST_DIR) + "/backend/icons/game_1001.png");
  for (const json& game : run.state["allGames"]) {
    int id = game["id"].get<int>();
    bool isPresent = std::find(present.begin(), present.end(), id) != present.end();
    EXPECT_EQ(game["icon"].get<bool>(), isPresent) << id;
    std::string file = folder_ / ("games/game_" + std::to_string(id) + ".png");
    EXPECT_EQ(std::filesystem::exists(file), isPresent) << id;
  }
  EXPECT_EQ(testsupport::ReadFile(folder_ / "games/game_1001.png"), sample) << "the slow icon whole";
  // Every file left in the games folder is a .png, so no partial download remains beside the
  // icons.
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "games"))
    EXPECT_EQ(entry.path().extension(), ".png") << "a temporary file left: " << entry.path();
}

TEST_F(Catalogue_, AnIconThatDripsOrSwellsIsGivenUpAndTheCatalogueArrives) {
  // A program folder of its own, with a 2-second download limit and a 600-second low-speed limit,
  // so the dripping icon is stopped by the 2 seconds.
  ProgramFolder impatient({"DownloadTimeoutSeconds=2", "LowSpeedTimeSeconds=600"});
  // Game 1001's icon arrives in small pieces every 200 ms.
  Fault({{"service", "icons"}, {"kind", "drip"}, {"ms", 200}, {"match", "game_1001"}});
  // Game 1002's icon is a gzip reply of 8 << 20 bytes (8388608), larger than the 4194304-byte
  // limit named in the expected error below.
  Fault({{"service", "icons"}, {"kind", "huge-gzip"}, {"bytes", 8 << 20}, {"match", "game_1002"}});
  ChildRun run = impatient.Run({"catalogue"}, 1, backend_.BaseUrl());
  ASSERT_EQ(run.events, std::vector<json>{Catalogue(200)}) << run.errors;
  for (const json& game : run.state["allGames"]) {
    int id = game["id"].get<int>();
    // Every other icon is still saved, so one failing icon does not stop the rest of the batch.
    bool kept = id != 1001 && id != 1002 && id != 1032;  // 1032's address answers 404
    EXPECT_EQ(game["icon"].get<bool>(), kept) << id;
    EXPECT_EQ(std::filesystem::exists(impatient / ("games/game_" + std::to_string(id) + ".png")), kept) << id;
  }
  // Each given-up icon leaves one line in the child's error output naming the game and the reason.
  EXPECT_NE(run.errors.find("icon of game 1001: no reply: Operation timed out"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("icon of game 1002: no reply: reply larger than 4194304 bytes"), std::string::npos)
      << run.errors;
}

}  // namespace
