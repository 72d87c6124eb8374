// The adapters of the user's games and of the all-games tiles, in the kit over the real skin's
// item templates: what each item shows in each acceleration state, which handler a control
// reaches with which index after re-sorting, pin to top, delete with the stored game list, and
// the tiles with their click.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CAllGamelistAdapter.h"
#include "CApp.h"
#include "CINIConfig.h"
#include "CMeGamelistAdapter.h"
#include "TextConvert.h"
#include "TimeUtils.h"
#include "soui/SBitmap.h"
#include "soui/SControlClick.h"
#include "soui/SHostWnd.h"
#include "soui/SImageWnd.h"
#include "soui/SListView.h"
#include "soui/STileView.h"
#include "test_support.h"
#include "ui_test_support.h"

namespace {

using SOUI::SWindow;

// A tall list and a tile grid, each built from the real skin's item templates.
const char kPage[] = R"(<SOUI size="900,700"><root layout="vbox">
  <listview name="me_gamelist" size="-2,400"><template src="LAYOUT:me_game"/></listview>
  <tileview name="all_gamelist" size="-2,280"><template src="LAYOUT:all_game"/></tileview>
</root></SOUI>)";

// The default order key is used where a test does not care about order. No icon is loaded, so the
// image checks expect null.
GameInfo Game(int id, const std::u16string& name, const std::u16string& orderKey = u"1700000000") {
  GameInfo game;
  game.id = id;
  game.name = name;
  game.orderKey = orderKey;
  return game;
}

std::vector<int> Ids(const std::vector<GameInfo>& games) {
  std::vector<int> ids;
  for (const GameInfo& game : games) ids.push_back(game.id);
  return ids;
}

class GameLists : public ::testing::Test {
 protected:
  GameLists() {
    // The working directory is moved into the temporary folder before CINIConfig is made. This
    // puts sys.ini there, where the delete test reads it; the destructor restores the old
    // directory.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.Path());
    config_ = std::make_unique<CINIConfig>();
    kit_.Add("LAYOUT", "test_games", kPage);
    kit_.Publish();
    EXPECT_NE(host_.Create(), nullptr);
    myGames_.Attach(new CMeGamelistAdapter);
    allGames_.Attach(new CAllGamelistAdapter);
    List()->SetAdapter(myGames_);
    Tiles()->SetAdapter(allGames_);
    // Each handler records its name and index, so a test can compare both the order of calls and
    // the index each call carried.
    myGames_->m_onConnect = [this](int i) { calls_.push_back("connect " + std::to_string(i)); };
    myGames_->m_onRegion = [this](int i) { calls_.push_back("region " + std::to_string(i)); };
    myGames_->m_onLaunch = [this](int i) { calls_.push_back("launch " + std::to_string(i)); };
    myGames_->m_onStop = [this](int i) { calls_.push_back("stop " + std::to_string(i)); };
    myGames_->m_onSetPath = [this](int i) { calls_.push_back("path " + std::to_string(i)); };
  }
  ~GameLists() override {
    host_.DestroyWindow();
    std::filesystem::current_path(previous_);
  }

  SOUI::SListView* List() { return host_.FindChildByName2<SOUI::SListView>(u"me_gamelist"); }
  SOUI::STileView* Tiles() { return host_.FindChildByName2<SOUI::STileView>(u"all_gamelist"); }
  // Returns null when the index has no panel or the panel lacks the child. Text then gives
  // "(none)" and Click gives false instead of dereferencing null.
  SWindow* InItem(int index, const char16_t* name) {
    SOUI::SItemPanel* panel = List()->GetItemPanel(index);
    return panel ? panel->FindChildByName(name) : nullptr;
  }
  // A missing control is recorded as a failure and reads as not shown.
  bool Shown(int index, const char16_t* name) {
    SWindow* control = InItem(index, name);
    EXPECT_NE(control, nullptr) << WideToUtf8(name);
    return control && control->IsVisible(TRUE);
  }
  std::string Text(int index, const char16_t* name) {
    SWindow* control = InItem(index, name);
    return control ? WideToUtf8(control->GetWindowText()) : "(none)";
  }
  bool Click(int index, const char16_t* name) {
    SWindow* control = InItem(index, name);
    return control && SOUI::ClickControl(host_, control);
  }
  // Adds the games one by one with -1 as the second argument.
  void Fill(std::vector<GameInfo> games) {
    for (GameInfo& game : games) myGames_->AddOrUpdate(std::move(game), -1);
  }
  // Sets the state, the accelerating flag and the current index on the app, then binds the items
  // again so they show the new state.
  void SetState(int state, bool accelerating, int current) {
    app_.SetAccelState(state);
    app_.SetAccelerating(accelerating);
    app_.SetCurrentItem(current);
    myGames_->notifyDataSetChanged();
  }

  testsupport::TempFolder folder_;
  std::filesystem::path previous_;
  CApp app_;
  std::unique_ptr<CINIConfig> config_;
  uitest::KitFixture kit_;
  SOUI::SHostWnd host_{u"LAYOUT:test_games"};
  SOUI::CAutoRefPtr<CMeGamelistAdapter> myGames_;
  SOUI::CAutoRefPtr<CAllGamelistAdapter> allGames_;
  std::vector<std::string> calls_;
};

TEST_F(GameLists, TheListIsOrderedByOrderKeyLargestFirstAndAGameIsKeptOnce) {
  // The first game of the first fill is taken as it comes; each later one sorts the list.
  Fill({Game(1, u"甲", u"1700000001"), Game(2, u"乙", u"1700000003"), Game(3, u"丙", u"1700000002")});
  EXPECT_EQ(Ids(myGames_->Games()), (std::vector<int>{2, 3, 1}));

  // Key ...200 is the largest, so game 4 goes first even though 5 is passed as its second
  // argument.
  myGames_->AddOrUpdate(Game(4, u"丁", u"1700000200"), 5);
  EXPECT_EQ(Ids(myGames_->Games()), (std::vector<int>{4, 2, 3, 1}));

  // Adding id 1 again replaces the entry rather than adding one. The count stays 4, and the larger
  // key moves it to the top with its new name.
  GameInfo again = Game(1, u"甲 新", u"1700000300");
  myGames_->AddOrUpdate(again, 0);
  EXPECT_EQ(Ids(myGames_->Games()), (std::vector<int>{1, 4, 2, 3}));
  EXPECT_EQ(myGames_->Games().front().name, u"甲 新");
  EXPECT_EQ(myGames_->GetItemCount(), 4);
  EXPECT_EQ(Text(0, u"game_name"), "甲 新");
}

TEST_F(GameLists, AnItemShowsItsNameIconAndRegion) {
  // The shown name is only the part before the backslash.
  GameInfo withIcon = Game(1, u"英雄\\联盟");
  withIcon.icon = SOUI::SBitmap::LoadFromFile(Utf8ToWide(PARVO_SOURCE_DIR "/skin/image/me_top.png"));
  ASSERT_NE(withIcon.icon, nullptr);
  // The second game's key is below the default, so it becomes item 1. Its name is made of
  // backslashes only.
  Fill({withIcon, Game(2, u"\\\\", u"1600000000")});
  // The region choice uses the full name, backslash included, and the item still finds it.
  app_.SetRegionChoice(u"英雄\\联盟", RegionInfo{11, u"电信一区"});
  myGames_->notifyDataSetChanged();

  EXPECT_EQ(Text(0, u"game_name"), "英雄");
  EXPECT_EQ(Text(1, u"game_name"), "\\\\");  // backslashes only: the name as it is
  EXPECT_EQ(Text(0, u"subname"), "电信一区");
  // A game without a region choice shows a fixed text instead of a region name.
  EXPECT_EQ(Text(1, u"subname"), "区服");
  auto* icon = static_cast<SOUI::SImageWnd*>(InItem(0, u"game_icon"));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->GetImage(), withIcon.icon);
  // Without a loaded icon the image control holds null.
  EXPECT_EQ(static_cast<SOUI::SImageWnd*>(InItem(1, u"game_icon"))->GetImage(), nullptr);
}

// Expected look of the current item. busy means the busy animation is shown. accelerated means the
// background is checked and the launch controls are shown instead of the connect button. traffic
// means the figures are shown.
struct LookCase {
  const char* name;
  int state;
  bool accelerating;
  bool busy, accelerated, traffic;
};

// The item of the current index in each acceleration state; item 0 is the current one.
const LookCase kLooks[] = {
    {"Switching", ACCEL_SWITCHING, false, true, false, false},
    {"Accelerated", ACCEL_ACCELERATING, true, false, true, true},
    {"Stopping", ACCEL_SWITCHING, true, true, true, false},
    {"Stopped", ACCEL_STOPPED, false, false, false, false},
    {"Idle", ACCEL_IDLE, false, false, false, false},
    {"SignedOutDuringAnAcceleration", ACCEL_ACCELERATING, false, false, false, true},
};

// The same fixture, run once per look.
class ItemLooks : public GameLists, public ::testing::WithParamInterface<LookCase> {};

TEST_P(ItemLooks, OnlyTheCurrentItemShowsTheState) {
  const LookCase& look = GetParam();
  Fill({Game(1, u"甲", u"1700000002"), Game(2, u"乙", u"1700000001")});
  myGames_->SetTraffic("1.2KB/s", "3.4MB/s", "25ms");
  SetState(look.state, look.accelerating, 0);

  EXPECT_EQ(Shown(0, u"ani_busy"), look.busy);
  // accelerated and traffic vary independently. "Stopping" is accelerated without figures, and
  // "SignedOutDuringAnAcceleration" shows figures without being accelerated.
  EXPECT_EQ(InItem(0, u"mebg")->IsChecked() != FALSE, look.accelerated);
  EXPECT_EQ(Shown(0, u"onconnect"), !look.accelerated);
  for (const char16_t* launchControl : {u"qidongwin", u"qidonggames", u"setupprocess", u"stopConnect"})
    EXPECT_EQ(Shown(0, launchControl), look.accelerated) << WideToUtf8(launchControl);
  // The display attribute is compared as the strings "1" and "0".
  EXPECT_EQ(InItem(0, u"qidongwin")->GetAttribute(u"display"), look.accelerated ? u"1" : u"0");
  EXPECT_EQ(Text(0, u"up"), look.traffic ? "1.2KB/s" : "");
  EXPECT_EQ(Text(0, u"dow"), look.traffic ? "3.4MB/s" : "");
  EXPECT_EQ(Text(0, u"ms"), look.traffic ? "25ms" : "");

  // The other item keeps the idle look.
  EXPECT_FALSE(Shown(1, u"ani_busy"));
  EXPECT_FALSE(InItem(1, u"mebg")->IsChecked());
  EXPECT_TRUE(Shown(1, u"onconnect"));
  EXPECT_FALSE(Shown(1, u"qidongwin"));
  EXPECT_EQ(Text(1, u"up"), "");
}

// Each instance is named after its case, so a failure reads as for example ItemLooks.Stopping.
INSTANTIATE_TEST_SUITE_P(MyGames, ItemLooks, ::testing::ValuesIn(kLooks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameLists, TheItemButtonsReachTheirHandlersWithTheItemsCurrentIndex) {
  // Key ...02 puts game 1 at index 0 and game 2 at index 1.
  Fill({Game(1, u"甲", u"1700000002"), Game(2, u"乙", u"1700000001")});
  ASSERT_TRUE(Click(1, u"onconnect"));
  ASSERT_TRUE(Click(1, u"are"));
  // A game added on top moves both down by one: the buttons carry their new index.
  myGames_->AddOrUpdate(Game(3, u"丙", u"1700000200"), 0);
  ASSERT_TRUE(Click(2, u"onconnect"));
  // Index 2 becomes the current accelerated item, which shows its launch controls.
  SetState(ACCEL_ACCELERATING, true, 2);
  ASSERT_TRUE(Click(2, u"qidonggames"));
  ASSERT_TRUE(Click(2, u"setupprocess"));
  ASSERT_TRUE(Click(2, u"stopConnect"));
  // Each control reached its handler once, though its item was bound again several times.
  EXPECT_EQ(calls_, (std::vector<std::string>{"connect 1", "region 1", "connect 2", "launch 2", "path 2", "stop 2"}));
}

TEST_F(GameLists, PinToTopMovesTheGameFirstExceptWhileSwitchingOrAccelerated) {
  Fill({Game(1, u"甲", u"1700000002"), Game(2, u"乙", u"1700000001")});
  // Added from the all-games view in this very second: pinning (+202) still beats it (+200).
  myGames_->AddOrUpdate(Game(3, u"丙", Utf8ToWide(std::to_string(GetUnixTime() + 200))), 0);
  ASSERT_TRUE(Click(2, u"top"));
  EXPECT_EQ(Ids(myGames_->Games()), (std::vector<int>{2, 3, 1}));

  // With the current index 0 in these states, the pin leaves the order unchanged.
  for (int state : {ACCEL_SWITCHING, ACCEL_ACCELERATING}) {
    SetState(state, false, 0);
    ASSERT_TRUE(Click(2, u"top"));
    EXPECT_EQ(Ids(myGames_->Games()), (std::vector<int>{2, 3, 1})) << "state " << state;
  }
}

TEST_F(GameLists, DeleteRemovesTheGameAndItsPiecesOfTheStoredList) {
  // The stored list holds id 1 twice and also 22. Deleting game 1 must remove both pieces equal to
  // 1 but keep 22.
  app_.SetMyGameIds("1|2|1|22");
  Fill({Game(1, u"甲", u"1700000002"), Game(2, u"乙", u"1700000001")});
  // Item 1 is current, yet a delete on item 0 is refused too: while switching, no item is deleted.
  SetState(ACCEL_SWITCHING, false, 1);
  ASSERT_TRUE(Click(0, u"delete"));
  EXPECT_EQ(Ids(myGames_->Games()), (std::vector<int>{1, 2}));  // not while switching

  // Idle with no current item (-1), so the delete goes through.
  SetState(ACCEL_IDLE, false, -1);
  ASSERT_TRUE(Click(0, u"delete"));
  EXPECT_EQ(Ids(myGames_->Games()), (std::vector<int>{2}));
  EXPECT_EQ(app_.GetMyGameIds(), "2|22");
  // The stored list also reaches sys.ini in the working directory set by the fixture.
  EXPECT_NE(testsupport::ReadFile(folder_ / "sys.ini").find("gamelist=2|22"), std::string::npos);
  EXPECT_EQ(List()->GetAdapter()->GetItemCount(), 1);
}

TEST_F(GameLists, TilesShowTheGamesAndAClickReportsTheTileOnce) {
  std::vector<int> clicked;
  allGames_->SetItemClick([&clicked](int tile) { clicked.push_back(tile); });
  // Before any list is set there are no items and no panels.
  EXPECT_EQ(allGames_->GetItemCount(), 0);
  EXPECT_EQ(Tiles()->GetItemPanel(0), nullptr);

  // The category is set before the list and still reads back after it.
  allGames_->SetCategoryId(5);
  allGames_->SetList({Game(1, u"甲"), Game(2, u"乙"), Game(3, u"丙")});
  EXPECT_EQ(allGames_->GetCategoryId(), 5);
  SOUI::SItemPanel* tile = Tiles()->GetItemPanel(2);
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(WideToUtf8(tile->FindChildByName(u"gname")->GetWindowText()), "丙");
  EXPECT_EQ(static_cast<SOUI::SImageWnd*>(tile->FindChildByName(u"game_icon"))->GetImage(), nullptr);

  // Bound again twice: the tile keeps its children and its one subscription.
  size_t children = tile->GetChildren().size();
  allGames_->notifyDataSetChanged();
  // AssignList is followed by notifyDataSetChanged, so tile 2 then shows the third game of the new
  // list.
  allGames_->AssignList({Game(4, u"丁"), Game(5, u"戊"), Game(6, u"己")});
  allGames_->notifyDataSetChanged();
  tile = Tiles()->GetItemPanel(2);
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->GetChildren().size(), children);
  EXPECT_EQ(WideToUtf8(tile->FindChildByName(u"gname")->GetWindowText()), "己");
  ASSERT_TRUE(SOUI::ClickControl(host_, tile->FindChildByName(u"gname")));
  // A single click reports its tile index exactly once.
  EXPECT_EQ(clicked, std::vector<int>{2});
  EXPECT_EQ(Ids(allGames_->GetList()), (std::vector<int>{4, 5, 6}));

  // Clearing the list leaves no panel at index 0.
  allGames_->ClearList();
  EXPECT_EQ(Tiles()->GetItemPanel(0), nullptr);
}

}  // namespace
