// The item-panel adapter base through the area-code adapter, in a list of the test's own whose
// items also hold the delete button and the counter: binding, the click relay and its child
// rule, hover and leave, and the selection veto.
#include <gtest/gtest.h>

#include "CAreaCodeAdapter.h"
#include "soui/SControlClick.h"
#include "soui/SHostWnd.h"
#include "soui/SListView.h"
#include "ui_test_support.h"

namespace {

// Each item is 30 high and lays out the four named children in a row. The counter and the delete
// button start hidden (show="0"). The three items fill 90 of the list's 200, which the
// click-beside test relies on.
const char kListLayout[] = R"(<SOUI size="300,300"><root layout="vbox">
  <listview name="codes" size="-2,200"><template itemHeight="30" layout="hbox">
    <text name="arecode" size="100,-2"/>
    <text name="areanum" size="50,-2"/>
    <text name="ml_count" size="40,-2" show="0"/>
    <imgbtn name="ml_btn_del" size="40,-2" show="0"/>
  </template></listview>
</root></SOUI>)";

// Builds a host window from the layout, gives its list a CAreaCodeAdapter and records every item
// click's index in `clicks`. This lets each test compare the clicks seen with the ones it expects.
class AreaCodeList : public ::testing::Test {
 protected:
  void SetUp() override {
    // The layout must be added and published before Create, which loads the "LAYOUT:codes"
    // resource named in the host's initialiser.
    kit.Add("LAYOUT", "codes", kListLayout);
    kit.Publish();
    ASSERT_TRUE(host.Create());
    list = host.FindChildByName2<SOUI::SListView>(u"codes");
    ASSERT_NE(list, nullptr);
    adapter.Attach(new CAreaCodeAdapter(list));
    // The callback is set before the adapter reaches the list, so every click from the first
    // binding on is recorded.
    adapter->SetItemClick([this](int index) { clicks.push_back(index); });
    list->SetAdapter(adapter);
    // Rows 0, 1 and 2 hold codes 86, 44 and 1. The leading field (1 to 3) is not what the items
    // take as their id; the first test checks they take the row index.
    adapter->SetEntries({{1, u"中国", 86}, {2, u"英国", 44}, {3, u"美国", 1}});
    // Lays the list out so its item panels exist before the tests ask for them.
    host.UpdateLayout();
  }
  // Uses EXPECT rather than ASSERT, because gtest's ASSERT can only return from a function
  // returning void.
  SOUI::SItemPanel* Panel(int index) {
    SOUI::SItemPanel* panel = list->GetItemPanel(index);
    EXPECT_NE(panel, nullptr);
    return panel;
  }
  SOUI::SWindow* Child(int index, const char16_t* name) { return Panel(index)->FindChildByName(name); }
  template <class Event>
  void FirePanelEvent(SOUI::SItemPanel* panel, SOUI::IObject* sender) {
    SOUI::SStackEvent<Event> event(sender);
    panel->FireEvent(event);
  }

  // Members are built in declaration order, so the kit exists before the host, and the host is
  // destroyed before the kit.
  uitest::KitFixture kit;
  SOUI::SHostWnd host{u"LAYOUT:codes"};
  SOUI::SListView* list = nullptr;
  SOUI::CAutoRefPtr<CAreaCodeAdapter> adapter;
  std::vector<int> clicks;
};

TEST_F(AreaCodeList, EachItemShowsItsCountryAndCodeWithTheIndexAsId) {
  for (int i = 0; i < 3; ++i) {
    SOUI::SWindow* country = Child(i, u"arecode");
    ASSERT_NE(country, nullptr);
    EXPECT_EQ(country->GetID(), i);
  }
  // The code is shown with a plus sign: 86 becomes "+86" and 1 becomes "+1".
  EXPECT_EQ(Child(0, u"arecode")->GetWindowText(), u"中国");
  EXPECT_EQ(Child(2, u"arecode")->GetWindowText(), u"美国");
  EXPECT_EQ(Child(0, u"areanum")->GetWindowText(), u"+86");
  EXPECT_EQ(Child(2, u"areanum")->GetWindowText(), u"+1");
  AreaCodeInfo entry;
  ASSERT_TRUE(adapter->GetEntry(1, entry));
  EXPECT_EQ(entry.code, 44);
  // Only rows 0 to 2 exist, so row 3 yields false.
  EXPECT_FALSE(adapter->GetEntry(3, entry));
}

TEST_F(AreaCodeList, BindingAgainNeitherRebuildsTheItemNorSubscribesTwice) {
  SOUI::SItemPanel* panel = Panel(0);
  size_t children = panel->GetChildren().size();
  adapter->SetEntries({{4, u"法国", 33}, {5, u"日本", 81}, {6, u"韩国", 82}});
  host.UpdateLayout();
  // The same panel object and child count show the item was rebound in place, not rebuilt.
  EXPECT_EQ(Panel(0), panel);
  EXPECT_EQ(panel->GetChildren().size(), children);
  EXPECT_EQ(Child(0, u"arecode")->GetWindowText(), u"法国");
  EXPECT_TRUE(SOUI::ClickControl(host, Child(0, u"arecode")));
  // A single recorded click shows one subscription; a second subscription would record {0, 0}.
  EXPECT_EQ(clicks, std::vector<int>{0});
}

TEST_F(AreaCodeList, AClickOnTheDeleteButtonInAnyCaseIsNoItemClick) {
  struct Case {
    const char* what;
    const char16_t* name;
    bool itemClick;
  };
  const Case cases[] = {
      {"the country", u"arecode", true},
      {"the delete button", u"ml_btn_del", false},
      {"the delete button in other letter case", u"ML_Btn_DEL", false},
  };
  for (const Case& c : cases) {
    clicks.clear();
    SOUI::SWindow* child = Child(1, u"ml_btn_del");
    // The upper- and lower-case variant shows the adapter matches the delete button's name
    // regardless of letter case.
    child->SetName(c.name);
    // The button is hidden by the template and must be shown so it can be clicked.
    child->SetVisible(TRUE, TRUE);
    host.UpdateLayout();
    SOUI::SWindow* target = c.name == std::u16string(u"arecode") ? Child(1, u"arecode") : child;
    EXPECT_TRUE(SOUI::ClickControl(host, target)) << c.what;
    EXPECT_EQ(clicks, c.itemClick ? std::vector<int>{1} : std::vector<int>{}) << c.what;
    child->SetName(u"ml_btn_del");
  }
}

TEST_F(AreaCodeList, EventsFromAnythingButAnItemPanelAreIgnored) {
  // The sender is the list, not an item panel, so neither the click nor the hover has any effect.
  FirePanelEvent<SOUI::EventItemPanelClick>(Panel(0), list);
  EXPECT_TRUE(clicks.empty());
  FirePanelEvent<SOUI::EventItemPanelHover>(Panel(0), list);
  EXPECT_FALSE(Child(0, u"ml_btn_del")->IsVisible());
  // The same click with the panel as sender is relayed, giving row 0.
  FirePanelEvent<SOUI::EventItemPanelClick>(Panel(0), Panel(0));
  EXPECT_EQ(clicks, std::vector<int>{0});
}

TEST_F(AreaCodeList, HoverShowsTheDeleteButtonAndLeaveShowsACounterWithText) {
  struct Case {
    const char* what;
    const char16_t* count;
    bool countShownAfterLeave;
  };
  const Case cases[] = {{"a counter with text", u"3", true}, {"an empty counter", u"", false}};
  for (const Case& c : cases) {
    SOUI::SItemPanel* panel = Panel(2);
    Child(2, u"ml_count")->SetWindowText(c.count);
    // The counter is made visible first, so the hover's hiding of it can be observed.
    Child(2, u"ml_count")->SetVisible(TRUE);
    FirePanelEvent<SOUI::EventItemPanelHover>(panel, panel);
    EXPECT_TRUE(Child(2, u"ml_btn_del")->IsVisible()) << c.what;
    EXPECT_FALSE(Child(2, u"ml_count")->IsVisible()) << c.what;
    FirePanelEvent<SOUI::EventItemPanelLeave>(panel, panel);
    EXPECT_FALSE(Child(2, u"ml_btn_del")->IsVisible()) << c.what;
    // After leave the counter comes back only when it holds text: "3" shows it, "" keeps it
    // hidden.
    EXPECT_EQ(Child(2, u"ml_count")->IsVisible() != FALSE, c.countShownAfterLeave) << c.what;
  }
}

TEST_F(AreaCodeList, AClickBesideTheItemsKeepsTheSelection) {
  EXPECT_TRUE(SOUI::ClickControl(host, Child(1, u"arecode")));
  EXPECT_EQ(list->GetSel(), 1);
  // The list is 200 high, its three items 90: its centre lies beside them.
  EXPECT_TRUE(SOUI::ClickControl(host, list));
  EXPECT_EQ(list->GetSel(), 1);
  // The veto applies only to clicks: setting the selection from code still works.
  EXPECT_TRUE(list->SetSel(2));
  EXPECT_EQ(list->GetSel(), 2);
}

}  // namespace
