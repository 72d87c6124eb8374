// The region dialog in-process: the tiles and their checked rule, a click remembering the region
// for the game's name, and a close leaving the remembered regions alone.
#include <gtest/gtest.h>

#include "Care.h"
#include "dialog_test_support.h"
#include "soui/SControlClick.h"
#include "soui/STileView.h"

namespace {

// Every game gets id 7, and tests vary only the name and regions; one test sets id 8 to show that
// the remembered choice follows the name.
GameInfo Game(const std::u16string& name, std::vector<RegionInfo> regions) {
  GameInfo game;
  game.id = 7;
  game.name = name;
  game.regions = std::move(regions);
  return game;
}

// The tiles appear in this order, so tile i shows kRegions[i]; for example, tile 2 is id 12.
const std::vector<RegionInfo> kRegions = {{0, u"自动"}, {11, u"亚服"}, {12, u"美服"}};

class RegionDialog : public ::testing::Test {
 protected:
  // The tile view is looked up again on each call, under the name "all_are"; the dialog owns it.
  SOUI::STileView* Tiles() { return dialog.FindChildByName2<SOUI::STileView>(u"all_are"); }
  // The checked state of each tile, as shown.
  std::vector<bool> Checked() {
    dialog.UpdateLayout();
    std::vector<bool> checked;
    SOUI::STileView* tiles = Tiles();
    for (int i = 0; i < tiles->GetAdapter()->GetItemCount(); ++i)
      checked.push_back(tiles->GetItemPanel(i) && tiles->GetItemPanel(i)->IsChecked());
    return checked;
  }

  // dialogs is declared before dialog, so the fixture is built before the dialog and torn down
  // after it.
  uitest::DialogFixture dialogs;
  Care dialog;
};

TEST_F(RegionDialog, TheRememberedRegionsTileIsChecked) {
  struct Case {
    const char* what;
    std::map<std::u16string, RegionInfo> remembered;
    std::vector<bool> checked;
  };
  // Only other games remembered: tile 0 is checked. This game's own entry (id 12) checks tile 2,
  // even though another game has 11.
  const Case cases[] = {
      {"nothing remembered for any game", {}, {false, false, false}},
      {"only other games: this one counts as region 0", {{u"别的游戏", {11, u"亚服"}}}, {true, false, false}},
      {"this game's region", {{u"游戏", {12, u"美服"}}, {u"别的游戏", {11, u"亚服"}}}, {false, false, true}},
  };
  // Each case sets the remembered choices before a fresh Care receives the game, so the tiles
  // reflect only that case's map.
  for (const Case& c : cases) {
    dialogs.app->SetRegionChoices(c.remembered);
    Care care;
    care.SetGame(Game(u"游戏", kRegions));
    dialogs.RunModal(care, {[&] {
                       auto* tiles = care.FindChildByName2<SOUI::STileView>(u"all_are");
                       care.UpdateLayout();
                       std::vector<bool> checked;
                       for (int i = 0; i < 3; ++i) {
                         SOUI::SItemPanel* panel = tiles->GetItemPanel(i);
                         // ASSERT inside the lambda returns only from the lambda, so the remaining
                         // cases still run.
                         ASSERT_NE(panel, nullptr) << c.what;
                         checked.push_back(panel->IsChecked() != FALSE);
                         // Each tile's "gname" child shows its region's name, which confirms that
                         // tile order matches kRegions.
                         EXPECT_EQ(panel->FindChildByName(u"gname")->GetWindowText(), kRegions[i].name);
                       }
                       EXPECT_EQ(checked, c.checked) << c.what;
                     }});
  }
}

TEST_F(RegionDialog, AClickRemembersTheRegionForTheGamesNameAndKeepsTheOthers) {
  dialogs.app->SetRegionChoices({{u"游戏", {11, u"亚服"}}, {u"别的游戏", {12, u"美服"}}});
  dialog.SetGame(Game(u"游戏", kRegions));
  INT_PTR result = dialogs.RunModal(dialog, {[&] {
                                      dialog.UpdateLayout();
                                      // Clicking tile 2 (id 12) ends the dialog, and the checks
                                      // after it expect IDOK.
                                      EXPECT_TRUE(SOUI::ClickControl(dialog, Tiles()->GetItemPanel(2)));
                                    }});
  EXPECT_EQ(result, IDOK);
  auto choices = dialogs.app->GetRegionChoices();
  ASSERT_EQ(choices.size(), 2u);
  EXPECT_EQ(choices[u"游戏"].id, 12);
  EXPECT_EQ(choices[u"游戏"].name, u"美服");
  // The other game's entry started at 12 and is still 12, so only this name's entry changed.
  EXPECT_EQ(choices[u"别的游戏"].id, 12);

  // Another game of the same name shares that choice.
  Care sameName;
  GameInfo other = Game(u"游戏", kRegions);
  // The id differs from 7, but the name matches, so the choice stored under the name checks tile 2
  // here too.
  other.id = 8;
  sameName.SetGame(other);
  dialogs.RunModal(sameName, {[&] {
                     sameName.UpdateLayout();
                     auto* tiles = sameName.FindChildByName2<SOUI::STileView>(u"all_are");
                     EXPECT_TRUE(tiles->GetItemPanel(2)->IsChecked());
                   }});
}

// Without the mouse: Tab reaches the tiles, the arrows choose one and Enter picks it.
TEST_F(RegionDialog, TheKeyboardAlonePicksARegion) {
  dialogs.app->SetRegionChoices({});
  dialog.SetGame(Game(u"游戏", kRegions));
  INT_PTR result = dialogs.RunModal(dialog, {[&] {
                                      uitest::PressKey(dialog, VK_TAB);
                                      ASSERT_EQ(dialog.GetFocus(), Tiles());
                                      uitest::PressKey(dialog, VK_RIGHT);  // the first tile
                                      uitest::PressKey(dialog, VK_RIGHT);
                                      // The first right arrow selects tile 0 and the second moves
                                      // to tile 1, which is region 11.
                                      EXPECT_EQ(Tiles()->GetSel(), 1);
                                      uitest::PressKey(dialog, VK_RETURN);
                                    }});
  EXPECT_EQ(result, IDOK);
  // Enter on selection 1 stores kRegions[1], id 11, under the game's name.
  EXPECT_EQ(dialogs.app->GetRegionChoices()[u"游戏"].id, 11);
}

TEST_F(RegionDialog, AGameWithoutRegionsCanOnlyBeClosedAndClosingKeepsTheChoices) {
  dialogs.app->SetRegionChoices({{u"别的游戏", {12, u"美服"}}});
  // An empty region list gives a tile view with no items, leaving only the close button to end the
  // dialog.
  dialog.SetGame(Game(u"游戏", {}));
  INT_PTR result = dialogs.RunModal(dialog, {[&] {
                                      EXPECT_EQ(Tiles()->GetAdapter()->GetItemCount(), 0);
                                      EXPECT_TRUE(SOUI::ClickControl(dialog, dialog.FindChildByName(u"btn_close")));
                                    }});
  // Closing gives IDCANCEL and adds no entry for this game, so the map keeps its one other entry.
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(dialogs.app->GetRegionChoices().size(), 1u);
  EXPECT_EQ(dialogs.app->GetRegionChoices().count(u"游戏"), 0u);
}

}  // namespace
