// The items of the user's games and the all-games tiles painted through the cairo painter, in
// the idle and the accelerated look: every shown control lies inside its item without covering
// another, the buttons show their skin, and the names are drawn as text.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CAllGamelistAdapter.h"
#include "CApp.h"
#include "CMeGamelistAdapter.h"
#include "TextConvert.h"
#include "soui/SBitmap.h"
#include "soui/SHostWnd.h"
#include "soui/SListView.h"
#include "soui/SRenderFactory_Cairo.h"
#include "soui/STileView.h"
#include "test_support.h"
#include "ui_test_support.h"

namespace {

using SOUI::SWindow;
using uitest::Image;

// Two views on one page: the user's games list above the all-games tile grid. Each view builds its
// items from its named item template, and the dark root colour surrounds the painted items.
const char kPage[] = R"(<SOUI size="860,420"><root layout="vbox" colorBkgnd="#1B1E26">
  <listview name="me_gamelist" size="-2,160"><template src="LAYOUT:me_game"/></listview>
  <tileview name="all_gamelist" size="-2,260"><template src="LAYOUT:all_game"/></tileview>
</root></SOUI>)";

// Builds a game and reads its icon from the per-id PNG under the source tree. The icon check on
// the first tile relies on that file loading. The order key decides where the game sits in the
// user's list.
GameInfo Game(int id, const std::u16string& name, const std::u16string& key) {
  GameInfo game;
  game.id = id;
  game.name = name;
  game.orderKey = key;
  game.icon = SOUI::SBitmap::LoadFromFile(Utf8ToWide(PARVO_SOURCE_DIR "/standins/service/data/icons/game_" +
                                                     std::to_string(id) + ".png"));
  return game;
}

// The comparisons are strict, so rectangles that only touch do not overlap. For example,
// {0,0,10,10} and {10,0,20,10} give max(0,10)=10 < min(10,20)=10, which is false.
bool Overlap(const RECT& a, const RECT& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}
// All four sides are compared inclusively, so a control flush with its item's edge still counts as
// inside.
bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

// The shown leaves under the window: controls without shown children of their own.
void ShownLeaves(SWindow* window, std::vector<SWindow*>& leaves) {
  bool any = false;
  for (SWindow* child : window->GetChildren())
    if (child->IsVisible(TRUE)) {
      any = true;
      ShownLeaves(child, leaves);
    }
  // A window with no shown child counts as a leaf itself, so an item with nothing shown yields
  // just the item.
  if (!any) leaves.push_back(window);
}

// Counts the pixels whose first three channels each lie within tolerance of r, g and b. The loop
// bounds clip the rectangle to the shot, so a control reaching past the image is read only where
// the image has pixels.
int PixelsNear(const Image& shot, const RECT& rect, int r, int g, int b, int tolerance) {
  int count = 0;
  for (int y = std::max<int>(rect.top, 0); y < std::min<int>(rect.bottom, shot.height); ++y)
    for (int x = std::max<int>(rect.left, 0); x < std::min<int>(rect.right, shot.width); ++x) {
      const unsigned char* p = shot.At(x, y);
      if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance) ++count;
    }
  return count;
}

// The constructor body publishes the page before creating the host, because the host's layout name
// refers to it. The adapters are attached to the two views before they are filled. app_ holds the
// acceleration state and region choice that the tests change.
class GameItemsPainting : public ::testing::Test {
 protected:
  GameItemsPainting() {
    kit_.Add("LAYOUT", "test_items", kPage);
    kit_.Publish();
    EXPECT_NE(host_.Create(), nullptr);
    myGames_.Attach(new CMeGamelistAdapter);
    allGames_.Attach(new CAllGamelistAdapter);
    host_.FindChildByName2<SOUI::SListView>(u"me_gamelist")->SetAdapter(myGames_);
    host_.FindChildByName2<SOUI::STileView>(u"all_gamelist")->SetAdapter(allGames_);
    // Key "1700000002" is above "1700000001", so game 1001 becomes Item(0). That is the game that
    // gets the region choice below.
    myGames_->AddOrUpdate(Game(1001, u"星海远征", u"1700000002"), -1);
    myGames_->AddOrUpdate(Game(1002, u"龙域传说", u"1700000001"), -1);
    allGames_->SetList({Game(1001, u"星海远征", u""), Game(1002, u"龙域传说", u""), Game(1003, u"暗影突击", u"")});
    // The region choice is keyed by the game's name, so only 1001's item shows a region in its
    // subname.
    app_.SetRegionChoice(u"星海远征", RegionInfo{7, u"电信一区"});
  }
  // The window is destroyed in the destructor body, while the adapters, kit and app still exist;
  // the members are torn down only afterwards.
  ~GameItemsPainting() override { host_.DestroyWindow(); }

  // Paints the whole host into a PNG in the temporary folder and reads the image back. A failed
  // paint is reported with the painter's error text.
  Image Shot(const std::string& name) {
    std::string path = folder_.Path() + "/" + name + ".png", error;
    EXPECT_TRUE(SOUI::PaintWindowToPng(host_, path, error)) << error;
    return uitest::ReadPng(path);
  }
  SOUI::SItemPanel* Item(int index) { return host_.FindChildByName2<SOUI::SListView>(u"me_gamelist")->GetItemPanel(index); }
  SOUI::SItemPanel* Tile(int index) { return host_.FindChildByName2<SOUI::STileView>(u"all_gamelist")->GetItemPanel(index); }

  // Every shown leaf must lie inside the item and have a positive width. Each pair of leaves is
  // compared once, since j starts after i, and a failure names both controls.
  void ExpectTidy(SOUI::SItemPanel* item) {
    ASSERT_NE(item, nullptr);
    std::vector<SWindow*> leaves;
    ShownLeaves(item, leaves);
    RECT box = item->GetWindowRect();
    for (size_t i = 0; i < leaves.size(); ++i) {
      RECT rect = leaves[i]->GetWindowRect();
      std::string name = WideToUtf8(leaves[i]->GetName());
      EXPECT_TRUE(Inside(rect, box)) << name;
      EXPECT_GT(rect.right - rect.left, 0) << name;
      for (size_t j = i + 1; j < leaves.size(); ++j)
        EXPECT_FALSE(Overlap(rect, leaves[j]->GetWindowRect())) << name << " / " << WideToUtf8(leaves[j]->GetName());
    }
  }

  testsupport::TempFolder folder_;
  CApp app_;
  uitest::KitFixture kit_{true, true};
  SOUI::SHostWnd host_{u"LAYOUT:test_items"};
  SOUI::CAutoRefPtr<CMeGamelistAdapter> myGames_;
  SOUI::CAutoRefPtr<CAllGamelistAdapter> allGames_;
};

TEST_F(GameItemsPainting, IdleItemsAndTilesAreTidy) {
  Image shot = Shot("idle");
  ASSERT_GT(shot.width, 0);
  for (int i = 0; i < 2; ++i) ExpectTidy(Item(i));
  for (int i = 0; i < 3; ++i) ExpectTidy(Tile(i));
  // The accelerate button in its green, the names and the region as text.
  RECT connect = Item(0)->FindChildByName(u"onconnect")->GetWindowRect();
  // More than half the button's area must be near the green, so a button drawn only as an outline
  // or as text fails.
  EXPECT_GT(PixelsNear(shot, connect, 0x1E, 0xCE, 0x9C, 6), (connect.right - connect.left) * (connect.bottom - connect.top) / 2);
  // Text is checked by a small count of matching pixels, more than 10, which glyph strokes reach
  // without filling any share of the area.
  EXPECT_GT(PixelsNear(shot, Item(0)->FindChildByName(u"game_name")->GetWindowRect(), 255, 255, 255, 40), 10);
  EXPECT_GT(PixelsNear(shot, Item(0)->FindChildByName(u"subname")->GetWindowRect(), 0x1E, 0xCE, 0x9C, 40), 10);
  EXPECT_GT(PixelsNear(shot, Tile(2)->FindChildByName(u"gname")->GetWindowRect(), 255, 255, 255, 40), 10);
  // Icons are drawn: the tile's icon area is not the tile's plain background.
  RECT icon = Tile(0)->FindChildByName(u"game_icon")->GetWindowRect();
  // A tolerance of 2 around the tile's background colour: fewer than half the icon area may match
  // it.
  EXPECT_LT(PixelsNear(shot, icon, 0x2A, 0x2E, 0x3A, 2), (icon.right - icon.left) * (icon.bottom - icon.top) / 2);
}

TEST_F(GameItemsPainting, TheAcceleratedItemIsTidyWithItsLaunchPanelAndFigures) {
  // Item 0 becomes the current, accelerating item. The figures are set and notifyDataSetChanged
  // binds the items again before the shot is taken.
  app_.SetAccelState(ACCEL_ACCELERATING);
  app_.SetAccelerating(true);
  app_.SetCurrentItem(0);
  myGames_->SetTraffic("↑ 12.5KB/s", "↓ 1.2MB/s", "28ms");
  myGames_->notifyDataSetChanged();
  Image shot = Shot("accelerated");
  ASSERT_GT(shot.width, 0);
  ExpectTidy(Item(0));
  ExpectTidy(Item(1));
  // In the accelerated look the connect button is hidden, and the launch panel takes its place.
  EXPECT_FALSE(Item(0)->FindChildByName(u"onconnect")->IsVisible(TRUE));
  RECT launch = Item(0)->FindChildByName(u"qidonggames")->GetWindowRect();
  EXPECT_GT(PixelsNear(shot, launch, 0x3A, 0x8E, 0xF6, 6), (launch.right - launch.left) * (launch.bottom - launch.top) / 2);
  EXPECT_GT(PixelsNear(shot, Item(0)->FindChildByName(u"stopConnect")->GetWindowRect(), 0xFF, 0x6B, 0x6B, 40), 5);
  EXPECT_GT(PixelsNear(shot, Item(0)->FindChildByName(u"dow")->GetWindowRect(), 255, 255, 255, 90), 5);
  // The checked background's green frame.
  RECT background = Item(0)->FindChildByName(u"mebg")->GetWindowRect();
  // Only the top pixel row of the background is sampled, and more than half its width must be
  // green.
  EXPECT_GT(PixelsNear(shot, RECT{background.left, background.top, background.right, background.top + 1}, 0x1E, 0xCE, 0x9C, 4),
            (background.right - background.left) / 2);
}

}  // namespace
