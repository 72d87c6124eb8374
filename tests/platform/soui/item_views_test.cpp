/*
 * Drives list, tile and combo views from a GameAdapter whose counters show how the views use it.
 * The views ask the adapter for its item count and bind only the panels they show. They reuse
 * those panels as rows scroll in or the data changes, so the counters reveal the binds, builds and
 * subscriptions the views caused. The ItemViews fixture writes a one-layout folder skin and
 * creates the host window. Each test then finds its view, attaches an adapter and clicks through
 * ClickControl or raw mouse messages.
 */
#include "kit_fixture.h"
#include "soui/SAdapterBase.h"
#include "soui/SComboView.h"
#include "soui/SControlClick.h"
#include "soui/SHostWnd.h"
#include "soui/SItemPanel.h"
#include "soui/SListView.h"
#include "soui/STileView.h"

namespace {

using namespace SOUI;
using kittest::KitApp;
using testsupport::TempFolder;

// Builds an item's children once, subscribes its click once, and fills it on every bind.
class GameAdapter : public SAdapterBase {
 public:
  // Names run from "game 0" to "game count-1"; tests edit them and then notify the view to see the
  // change bound.
  explicit GameAdapter(int count) {
    for (int i = 0; i < count; ++i) names.push_back(u"game " + S_CA2W(std::to_string(i)));
  }
  int GetItemCount() override { return static_cast<int>(names.size()); }
  // binds counts every call, and builds counts only the first fill of an empty panel. Builds
  // therefore stay at the number of panels, while binds grow with each rebind or scroll.
  void BindItemView(int position, SItemPanel* item, pugi::xml_node xmlTemplate) override {
    ++binds;
    if (item->GetChildren().empty()) {
      item->CreateChildren(xmlTemplate);
      ++builds;
    }
    // Subscribing on every bind is harmless: the kit refuses the same handler twice.
    if (item->GetEventSet()->subscribeEvent(EVT_ITEMPANEL_CLICK, Subscriber(&GameAdapter::OnClick, this)))
      ++subscriptions;
    item->FindChildByName(u"gname")->SetWindowText(names[static_cast<size_t>(position)]);
    // The row index is stored on the delete button at every bind, so a reused panel carries the
    // row it now shows.
    item->FindChildByName(u"delete")->SetUserData(static_cast<ULONG_PTR>(position));
  }
  // Records the index of the panel that sent the click.
  bool OnClick(EventItemPanelClick* args) {
    if (auto* panel = sobj_cast<SItemPanel>(args->sender)) clicks.push_back(panel->GetItemIndex());
    return true;
  }
  // Once an item is selected, the list never goes back to no selection.
  bool OnSelChanging(EventLVSelChanging* args) {
    args->bubbleUp = FALSE;
    // A new selection of -1, as a click beside every item gives, is cancelled.
    if (args->iNewSel == -1) args->bCancel = TRUE;
    return true;
  }

  std::vector<std::u16string> names;
  std::vector<int> clicks;
  int binds = 0;
  int builds = 0;
  int subscriptions = 0;
};

// A 200-pixel-high view with 40-pixel rows shows exactly 5 rows.
const char kListLayout[] = R"(<listview name="me_gamelist" pos="0,0,@300,@200">
    <template itemHeight="40"><text name="gname" pos="0,0,@200,@40"/><imgbtn name="delete" pos="250,5,@30,@30"/></template>
  </listview>)";

// The host is built before Load writes the skin, but only its Create needs "LAYOUT:test", so every
// test calls Load first.
class ItemViews : public ::testing::Test {
 protected:
  void Load(const std::string& layout) {
    kittest::WriteLayoutSkin(folder, layout);
    app.UseFolder(folder.Path());
    ASSERT_NE(host.Create(), nullptr);
  }
  std::u16string TextOf(SItemPanel* panel) { return panel->FindChildByName(u"gname")->GetWindowText(); }
  // Sends a press and a release at the same client point without aiming at any control.
  void ClickAt(int x, int y) {
    host.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(x, y));
    host.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  }

  KitApp app;
  TempFolder folder;
  SHostWnd host{u"LAYOUT:test"};
};

TEST_F(ItemViews, AThousandsLongCatalogueBindsOnlyTheShownItems) {
  Load(kListLayout);
  auto* list = host.FindChildByName2<SListView>(u"me_gamelist");
  CAutoRefPtr<GameAdapter> adapter;
  adapter.Attach(new GameAdapter(5000));
  list->SetAdapter(adapter);
  ASSERT_NE(list->GetItemPanel(0), nullptr);
  EXPECT_EQ(adapter->binds, 5);  // 200 pixels of 40-pixel rows
  EXPECT_EQ(list->GetItemPanel(5), nullptr);
  EXPECT_EQ(TextOf(list->GetItemPanel(4)), u"game 4");
  // The rows stop beside the scroll bar (8 pixels) that so many items need.
  EXPECT_EQ(list->GetItemPanel(4)->GetWindowRect(), CRect(0, 160, 292, 200));

  adapter->names[0] = u"renamed";
  adapter->notifyDataSetChanged();
  EXPECT_EQ(TextOf(list->GetItemPanel(0)), u"renamed");
  // The change rebinds the 5 shown panels: 5 + 5 = 10.
  EXPECT_EQ(adapter->binds, 10);
  EXPECT_EQ(adapter->builds, 5);  // panels are bound again, not rebuilt

  adapter->names[3] = u"third";
  adapter->notifyItemDataChanged(3);
  adapter->notifyItemDataChanged(4000);  // not shown: nothing to bind
  EXPECT_EQ(TextOf(list->GetItemPanel(3)), u"third");
  EXPECT_EQ(adapter->binds, 11);

  // Scrolling to the end rebinds the 5 panels for rows 4995 to 4999, bringing binds to 11 + 5 =
  // 16, with row 4999 resting on the bottom edge.
  list->EnsureVisible(4999);
  ASSERT_NE(list->GetItemPanel(4999), nullptr);
  EXPECT_EQ(TextOf(list->GetItemPanel(4999)), u"game 4999");
  EXPECT_EQ(list->GetItemPanel(0), nullptr);
  EXPECT_EQ(list->GetItemPanel(4999)->GetWindowRect().bottom, 200);
  EXPECT_EQ(adapter->builds, 5);  // scrolled-out panels serve the new rows
  EXPECT_EQ(adapter->subscriptions, 5);
  EXPECT_EQ(adapter->binds, 16);
  EXPECT_EQ(list->GetItemPanel(4999)->FindChildByName(u"delete")->GetUserData(), 4999u);

  // Three rows fit in the view, so the scroll position returns to 0.
  adapter->names.resize(3);
  adapter->notifyDataSetChanged();
  EXPECT_NE(list->GetItemPanel(2), nullptr);
  EXPECT_EQ(list->GetItemPanel(3), nullptr);
  EXPECT_EQ(list->GetScrollPos(), 0);
}

// Three rows end at y 120, so y 190 lies below them. Before the veto this click clears the
// selection; after it the selection stays. Clicks beside the items add no click event.
TEST_F(ItemViews, ClicksSelectItemsAndTheVetoKeepsTheSelection) {
  Load(kListLayout);
  auto* list = host.FindChildByName2<SListView>(u"me_gamelist");
  CAutoRefPtr<GameAdapter> adapter;
  adapter.Attach(new GameAdapter(3));
  list->SetAdapter(adapter);

  ASSERT_TRUE(ClickControl(host, list->GetItemPanel(1)->FindChildByName(u"gname")));
  EXPECT_EQ(list->GetSel(), 1);
  EXPECT_EQ(adapter->clicks, std::vector<int>{1});
  ClickAt(10, 190);  // beside every item
  EXPECT_EQ(list->GetSel(), -1);

  list->subscribeEvent(&GameAdapter::OnSelChanging, adapter.get());
  ASSERT_TRUE(ClickControl(host, list->GetItemPanel(2)));
  EXPECT_EQ(list->GetSel(), 2);
  ClickAt(10, 190);
  EXPECT_EQ(list->GetSel(), 2);
  ASSERT_TRUE(ClickControl(host, list->GetItemPanel(0)));
  EXPECT_EQ(list->GetSel(), 0);
  EXPECT_EQ(adapter->clicks, (std::vector<int>{1, 2, 0}));
}

// Tiles of 100 x 50 in a 400 x 100 view make 4 per row and 2 rows, so panels 0 to 7 exist and tile
// 5, in row 1 and column 1, spans (100, 50, 200, 100).
TEST_F(ItemViews, TilesFillRowsAsWideAsTheView) {
  Load(R"(<tileview name="all_gamelist" pos="0,0,@400,@100">
      <template itemWidth="100" itemHeight="50"><text name="gname"/><img name="delete"/></template></tileview>)");
  auto* tiles = host.FindChildByName2<STileView>(u"all_gamelist");
  CAutoRefPtr<GameAdapter> adapter;
  adapter.Attach(new GameAdapter(10));
  tiles->SetAdapter(adapter);
  ASSERT_NE(tiles->GetItemPanel(7), nullptr);
  EXPECT_EQ(tiles->GetItemPanel(8), nullptr);
  EXPECT_EQ(tiles->GetItemPanel(5)->GetWindowRect(), CRect(100, 50, 200, 100));
  EXPECT_EQ(adapter->binds, 8);
  EXPECT_EQ(TextOf(tiles->GetItemPanel(5)), u"game 5");
  // A tile's children fill it when the template gives them no position.
  EXPECT_EQ(tiles->GetItemPanel(5)->FindChildByName(u"gname")->GetWindowRect(), CRect(100, 50, 200, 100));
}

class ComboWatcher {
 public:
  // Sets the combo's text itself; the test shows this text is still there after the change, as
  // "+1".
  bool OnChange(EventCBSelChange* args) {
    selections.push_back(args->nCurSel);
    static_cast<SComboView*>(args->sender)->SetWindowText(u"+" + S_CA2W(std::to_string(args->nCurSel)));
    return true;
  }
  std::vector<int> selections;
};

// The body text "86" is the combo's starting text. The drop list opens under the combo at y 40
// with 30-pixel rows, so row 1 spans 70 to 100.
TEST_F(ItemViews, AComboViewReportsTheItemChosenInItsDropDown) {
  Load(R"(<comboview name="comboview_are" pos="10,10,@120,@30" dropHeight="120">86<liststyle>
      <template itemHeight="30"><text name="gname"/><imgbtn name="delete" size="0,0"/></template></liststyle></comboview>)");
  auto* combo = host.FindChildByName2<SComboView>(u"comboview_are");
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->GetWindowText(), u"86");
  CAutoRefPtr<GameAdapter> adapter;
  adapter.Attach(new GameAdapter(6));
  combo->GetListView()->SetAdapter(adapter);
  ComboWatcher watcher;
  combo->subscribeEvent(&ComboWatcher::OnChange, &watcher);

  EXPECT_EQ(combo->GetListView()->GetItemPanel(0), nullptr);  // closed: nothing shown
  ASSERT_TRUE(ClickControl(host, combo));
  ASSERT_TRUE(combo->IsDroppedDown());
  // Six 30-pixel rows need 180 pixels, more than the 120 drop height, so a scroll bar takes 8 of
  // the 120 pixels and rows are 112 wide.
  SItemPanel* second = combo->GetListView()->GetItemPanel(1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetWindowRect(), CRect(10, 70, 122, 100));  // beside the scroll bar
  ASSERT_TRUE(ClickControl(host, second));
  EXPECT_EQ(watcher.selections, std::vector<int>{1});
  EXPECT_EQ(combo->GetWindowText(), u"+1");
  EXPECT_FALSE(combo->IsDroppedDown());
  // Choosing an item closes the drop-down and leaves the selection at 1.
  EXPECT_EQ(combo->GetCurSel(), 1);
}

}  // namespace
