// The main window's catalogue side through the real program against the backend stand-in's demo
// catalogue: the category radios, a category click, the search, adding games to the user's list
// (with "config.gamelist" in sys.ini), pin to top and delete. The categories expected are worked
// out from the stand-in's own data file, not from the client.

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend_fixture.h"
#include "program/ProgramRun.h"

namespace {

using nlohmann::json;
using programtest::ProgramFolder;
using programtest::ProgramProcess;

const char kMainWindow[] = "XML_MAINWND";

struct DemoGame {
  int id;
  std::string name;
  std::vector<std::string> topCates;
};

struct DemoCatalogue {
  std::vector<std::pair<int, std::string>> categories;
  std::vector<DemoGame> games;

  // The names a category's tiles show, in catalogue order.
  std::vector<std::string> NamesOf(int category) const {
    std::vector<std::string> names;
    for (const DemoGame& game : games)
      if (std::count(game.topCates.begin(), game.topCates.end(), std::to_string(category))) names.push_back(game.name);
    return names;
  }
};

DemoCatalogue ReadDemoCatalogue() {
  json data = json::parse(std::ifstream(PARVO_SOURCE_DIR "/standins/service/data/catalogue.json"));
  DemoCatalogue catalogue;
  for (const json& category : data["cate"]) catalogue.categories.emplace_back(category["id"], category["catename"]);
  for (const json& game : data["games"]) {
    DemoGame demo{game["id"], game["gname"], {}};
    std::string cates = game["topcates"], piece;
    for (char c : cates + ",") {
      if (c != ',') piece += c;
      else if (!piece.empty()) demo.topCates.push_back(std::exchange(piece, ""));
    }
    catalogue.games.push_back(demo);
  }
  return catalogue;
}

// The first control of the name in a tree of the "tree" request, or null.
const json* FindNode(const json& node, const std::string& name) {
  if (node.value("name", "") == name) return &node;
  for (const char* key : {"children", "items"})
    if (node.contains(key))
      for (const json& child : node[key])
        if (const json* found = FindNode(child, name)) return found;
  return nullptr;
}

class MainWindow {
 public:
  explicit MainWindow(ProgramProcess& program) : program_(program) {}

  json Tree() { return program_.Request({{"cmd", "tree"}, {"window", kMainWindow}})["tree"]; }
  json Control(const std::string& name) {
    json tree = Tree();
    const json* found = FindNode(tree, name);
    return found ? *found : json();
  }
  json Attributes(const std::string& name) {
    return program_.Request({{"cmd", "get"}, {"window", kMainWindow}, {"name", name}})["control"]["attributes"];
  }
  bool Click(const std::string& name) {
    return program_.Request({{"cmd", "click"}, {"window", kMainWindow}, {"name", name}})["ok"] == true;
  }
  bool Type(const std::string& name, const std::string& text) {
    return program_.Request({{"cmd", "type"}, {"window", kMainWindow}, {"name", name}, {"text", text}})["ok"] == true;
  }
  bool ClickItem(const std::string& list, int index, const std::string& name = "") {
    json request = {{"cmd", "click-item"}, {"window", kMainWindow}, {"list", list}, {"index", index}};
    if (!name.empty()) request["name"] = name;
    return program_.Request(request)["ok"] == true;
  }
  // The selected page of "tab_main": the one page shown.
  int Page() {
    json tab = Control("tab_main");
    for (size_t i = 0; i < tab["children"].size(); ++i)
      if (tab["children"][i]["visible"] == true) return static_cast<int>(i);
    return -1;
  }
  // The item count of a list or tile view, and the texts of the named control in its shown items.
  int Count(const std::string& list) { return Control(list).value("count", -1); }
  std::vector<std::string> ShownTexts(const std::string& list, const std::string& control) {
    std::vector<std::string> texts;
    const json view = Control(list);
    for (const json& item : view["items"])
      if (const json* found = FindNode(item, control)) texts.push_back((*found)["text"]);
    return texts;
  }

 private:
  ProgramProcess& program_;
};

std::vector<std::string> Prefix(std::vector<std::string> names, size_t count) {
  names.resize(std::min(names.size(), count));
  return names;
}

std::string GameList(const ProgramFolder& folder) {
  std::string ini = testsupport::ReadFile(folder.Path() + "/sys.ini");
  size_t at = ini.find("gamelist=");
  if (at == std::string::npos) return "(none)";
  at += 9;
  return ini.substr(at, ini.find_first_of("\r\n", at) - at);
}

TEST(Catalogue, CategoriesSearchAndTheUsersGames) {
  RUN_IN_OWN_NAMESPACES();  // closing the main window ends the companions by name
  backend_test::BackendStandin backend;
  ASSERT_TRUE(backend.Running());
  ProgramFolder folder;
  ProgramProcess& program = folder.Start(
      {true, "", {"PARVO_API_BASE_URL=" + backend.BaseUrl(), "PARVO_ACC_SOCKET_URL=" + backend.AccUrl()}, ""});
  ASSERT_TRUE(program.Connect());
  ASSERT_TRUE(program.WaitForWindow(kMainWindow).is_object()) << folder.Log();
  MainWindow window(program);
  const DemoCatalogue demo = ReadDemoCatalogue();

  // One radio per category in catalogue order, the all-games category last; the first checked.
  json con = window.Control("con");
  ASSERT_EQ(con["children"].size(), demo.categories.size() + 1);
  for (size_t i = 0; i < con["children"].size(); ++i) {
    const json& radio = con["children"][i];
    bool last = i == demo.categories.size();
    std::string name = last ? "-1" : std::to_string(demo.categories[i].first);
    std::string title = last ? "全部游戏(" + std::to_string(demo.games.size()) + ")" : demo.categories[i].second;
    EXPECT_EQ(radio["name"], name);
    EXPECT_EQ(radio["class"], "radio2");
    EXPECT_EQ(radio["text"], " \t\t\t\t" + title);
    EXPECT_EQ(radio["checked"], i == 0) << name;
    json attributes = window.Attributes(name);
    EXPECT_EQ(attributes["size"], last ? "80,-1" : "-1,-1") << name;
    EXPECT_EQ(attributes["extend"], i == 0 ? "0,0,0,0" : "15,0,0,0") << name;
    EXPECT_EQ(attributes["font"], "face:微软雅黑,size:12") << name;
  }
  std::vector<std::string> first = demo.NamesOf(demo.categories[0].first);
  EXPECT_EQ(window.Count("all_gamelist"), static_cast<int>(first.size()));

  // A category click shows that category's games.
  ASSERT_TRUE(window.Click("all_radio"));
  const int third = demo.categories[2].first;
  ASSERT_TRUE(window.Click(std::to_string(third)));
  std::vector<std::string> shown = window.ShownTexts("all_gamelist", "gname");
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(window.Count("all_gamelist"), static_cast<int>(demo.NamesOf(third).size()));
  EXPECT_EQ(shown, Prefix(demo.NamesOf(third), shown.size()));
  EXPECT_EQ(window.Control(std::to_string(third))["checked"], true);

  // The search: letters match in either case; the names show as they are. The box keeps the
  // focus while another page shows, and typing there brings the all-games page back.
  ASSERT_TRUE(window.Click("all_edit"));
  ASSERT_TRUE(window.Click("wode_radio"));
  EXPECT_EQ(window.Page(), 1);
  ASSERT_TRUE(window.Type("all_edit", "CURL"));
  EXPECT_EQ(window.Page(), 2);
  EXPECT_EQ(window.ShownTexts("all_gamelist", "gname"), std::vector<std::string>{"连接测试(curl)"});
  ASSERT_TRUE(window.Type("all_edit", "\b\b\b\b"));  // an empty box: every game, catalogue order
  EXPECT_EQ(window.Count("all_gamelist"), static_cast<int>(demo.games.size()));
  EXPECT_EQ(window.ShownTexts("all_gamelist", "gname")[0], demo.games[0].name);
  EXPECT_EQ(window.Control(std::to_string(third))["checked"], true);

  // Adding games: each goes to the top of the user's games and into "config.gamelist".
  ASSERT_TRUE(window.ClickItem("all_gamelist", 0));
  EXPECT_EQ(window.Page(), 1);
  ASSERT_TRUE(window.Click("all_radio"));
  ASSERT_TRUE(window.ClickItem("all_gamelist", 1));
  const std::string id0 = std::to_string(demo.games[0].id), id1 = std::to_string(demo.games[1].id);
  EXPECT_EQ(GameList(folder), id0 + "|" + id1);
  // Added in the same second, the two have equal keys and either may be first.
  std::vector<std::string> mine = window.ShownTexts("me_gamelist", "game_name");
  EXPECT_EQ(std::set<std::string>(mine.begin(), mine.end()), (std::set<std::string>{demo.games[0].name, demo.games[1].name}));
  // Adding one that is there already keeps one item and the stored text as it was.
  ASSERT_TRUE(window.Click("all_radio"));
  ASSERT_TRUE(window.ClickItem("all_gamelist", 0));
  EXPECT_EQ(window.Count("me_gamelist"), 2);
  EXPECT_EQ(GameList(folder), id0 + "|" + id1);

  // Pin the second item to the top, then delete it.
  mine = window.ShownTexts("me_gamelist", "game_name");
  ASSERT_EQ(mine.size(), 2u);
  ASSERT_TRUE(window.ClickItem("me_gamelist", 1, "top"));
  EXPECT_EQ(window.ShownTexts("me_gamelist", "game_name"), (std::vector<std::string>{mine[1], mine[0]}));
  ASSERT_TRUE(window.ClickItem("me_gamelist", 0, "delete"));
  EXPECT_EQ(window.ShownTexts("me_gamelist", "game_name"), std::vector<std::string>{mine[0]});
  EXPECT_EQ(GameList(folder), mine[0] == demo.games[0].name ? id0 : id1);

  ASSERT_TRUE(window.Click("btn_close"));
  EXPECT_EQ(program.Wait(), 0);
}

}  // namespace
