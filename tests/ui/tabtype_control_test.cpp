/*
 * Tests the tabtypecontrol inside a host page built from a kit of layouts. Each test publishes the
 * test page, and in some tests its own "tabtype_control" inner layout, then creates the host and
 * finds the control by name. Tabs added with AddTab are looked up as child windows named by their
 * decimal id. Clicks go through ClickControl and are recorded twice: by a subscriber on the
 * control's event set, and by the host's HandleEvent, which sees only what bubbles past the
 * control. The last test uses a bare kit to show the control is not made when the inner layout is
 * missing or unusable.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StabtypeControl.h"
#include "soui/SControlClick.h"
#include "soui/SHostWnd.h"
#include "ui_test_support.h"

namespace {

using SOUI::StabtypeControl;

// One tabtypecontrol named "tabs" in a 600 by 100 page; Open and the bare-kit test both publish
// this as "test_page".
const char kPage[] = R"(<SOUI size="600,100"><root layout="vbox">
  <tabtypecontrol name="tabs" size="-2,40"/>
</root></SOUI>)";

// Records the control's events and what bubbles up to the host.
class Host : public SOUI::SHostWnd {
 public:
  // The host loads "LAYOUT:test_page", so that layout has to be published before Create.
  Host() : SHostWnd(u"LAYOUT:test_page") {}
  // Returning FALSE never counts as handling, and every id is appended, so counting an id in
  // bubbled measures how often it reached the host.
  BOOL HandleEvent(SOUI::EventArgs* args) override {
    bubbled.push_back(args->GetID());
    return FALSE;
  }
  std::vector<int> bubbled;
};

struct Clicks {
  // Returning true marks the tab event handled, which is what keeps it from bubbling to the host
  // in the click test.
  bool OnTab(SOUI::EventTabtypeControl* event) {
    tabs.push_back(event->tabId);
    senders.push_back(event->sender);
    return true;
  }
  std::vector<int> tabs;
  std::vector<SOUI::IObject*> senders;
};

class TabtypeControl : public ::testing::Test {
 protected:
  // The page over the real skin's "tabtype_control", or over the given one.
  StabtypeControl* Open(const char* innerLayout = nullptr) {
    // The page and any replacement inner layout are added and published before host.Create, which
    // reads them.
    kit.Add("LAYOUT", "test_page", kPage);
    if (innerLayout) kit.Add("LAYOUT", "tabtype_control", innerLayout);
    kit.Publish();
    EXPECT_NE(host.Create(), nullptr);
    return host.FindChildByName2<StabtypeControl>(u"tabs");
  }
  SOUI::SWindow* Tab(StabtypeControl* tabs, int id) {
    // Tabs are named by their id in decimal, converted to UTF-16; for example, id 12 is found
    // under the name "12".
    return tabs->FindChildByName(SOUI::S_CA2W(std::to_string(id), CP_UTF8));
  }

  // kit is declared before host, so the published layouts outlive the host window.
  uitest::KitFixture kit;
  Host host;
};

TEST_F(TabtypeControl, IsMadeFromItsInnerLayoutWithTheSampleTabsRemoved) {
  StabtypeControl* tabs = Open();
  ASSERT_NE(tabs, nullptr);
  EXPECT_TRUE(tabs->IsClass(u"tabtypecontrol"));
  EXPECT_TRUE(tabs->IsClass(u"window"));
  EXPECT_EQ(tabs->GetObjectType(), 1);
  SOUI::SWindow* con = tabs->FindChildByName(u"con");
  ASSERT_NE(con, nullptr);
  // The real skin's "con" holds sample tabs, and they are gone once the control is made.
  EXPECT_TRUE(con->GetChildren().empty());
  EXPECT_EQ(tabs->ReloadLayout(), S_OK);
}

TEST_F(TabtypeControl, AClickOnATabFiresItsEventWithTheTabsId) {
  StabtypeControl* tabs = Open();
  ASSERT_NE(tabs, nullptr);
  Clicks clicks;
  ASSERT_TRUE(tabs->GetEventSet()->subscribeEvent(&Clicks::OnTab, &clicks));
  // 10000400 is the id whose registered name this checks; the rest of the test counts it in
  // bubbled.
  const std::u16string* name = tabs->GetEventSet()->getEventName(10000400);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(*name, u"on_tabtype_constrol");

  tabs->AddTab(3, u"三", false);
  tabs->AddTab(7, u"七", false);
  tabs->AddTab(12, u"十二", false);
  // Ids 3, 7 and 12 are not consecutive, so the recorded ids show that the event carries the tab's
  // own id and not its position.
  ASSERT_TRUE(SOUI::ClickControl(host, Tab(tabs, 7)));
  ASSERT_TRUE(SOUI::ClickControl(host, Tab(tabs, 12)));
  EXPECT_EQ(clicks.tabs, (std::vector<int>{7, 12}));
  EXPECT_EQ(clicks.senders, (std::vector<SOUI::IObject*>{tabs, tabs}));
  // Tabs behave as radios: checking 12 unchecks 7.
  EXPECT_TRUE(Tab(tabs, 12)->IsChecked());
  EXPECT_FALSE(Tab(tabs, 7)->IsChecked());
  // The tab's command stops at the control, and a handled tab event goes no further.
  auto bubbled = [&](int id) { return std::count(host.bubbled.begin(), host.bubbled.end(), id); };
  EXPECT_EQ(bubbled(SOUI::EVT_CMD), 0);
  EXPECT_EQ(bubbled(10000400), 0);
  // With nobody subscribed on the control, the event reaches the host's event map.
  tabs->GetEventSet()->unsubscribeEvent(10000400, SOUI::Subscriber(&Clicks::OnTab, &clicks));
  ASSERT_TRUE(SOUI::ClickControl(host, Tab(tabs, 3)));
  EXPECT_EQ(bubbled(10000400), 1);
  EXPECT_EQ(clicks.tabs.size(), 2u);
}

TEST_F(TabtypeControl, ATabIsTheRadioOfTheTemplateWithItsFieldsInPlace) {
  StabtypeControl* tabs = Open();
  ASSERT_NE(tabs, nullptr);
  // The quotes and <&> check that the text is placed as a field value and not parsed as markup:
  // the tip equals it exactly.
  tabs->AddTab(5, u"甲 \"<&>\"", true);
  SOUI::SWindow* tab = Tab(tabs, 5);
  ASSERT_NE(tab, nullptr);
  EXPECT_TRUE(tab->IsClass(u"radio2"));
  EXPECT_EQ(tab->GetID(), 5);
  EXPECT_EQ(tab->GetAttribute(u"tip"), u"甲 \"<&>\"");
  // The window text is the tab's text after one space and four tabs.
  EXPECT_EQ(tab->GetWindowText(), u" \t\t\t\t甲 \"<&>\"");
  EXPECT_EQ(tab->GetAttribute(u"size"), u"-1, -1");
  EXPECT_EQ(tab->GetAttribute(u"font"), u"face:微软雅黑, size : 6");
  EXPECT_EQ(tab->GetAttribute(u"weight"), u"1");
  EXPECT_EQ(tab->GetAttribute(u"skin"), u"2133");
  EXPECT_EQ(tab->GetAttribute(u"layout_gravity"), u"right");
  EXPECT_EQ(tab->GetAttribute(u"colorTextPush"), u"#1ECE9C");
  EXPECT_TRUE(tab->IsChecked());

  tabs->AddTab(6, u"乙", false);
  EXPECT_FALSE(Tab(tabs, 6)->IsChecked());
  // An unchecked tab carries no checked attribute at all, so reading it gives an empty string.
  EXPECT_EQ(Tab(tabs, 6)->GetAttribute(u"checked"), u"");
  // Two tabs made checked: the kit's radios keep the later one.
  tabs->AddTab(8, u"丙", true);
  EXPECT_TRUE(Tab(tabs, 8)->IsChecked());
  EXPECT_FALSE(Tab(tabs, 5)->IsChecked());
}

TEST_F(TabtypeControl, AnInnerLayoutWithoutConTakesNoTabs) {
  // The inner layout has no "con", so AddTab has nowhere to put a tab; the row stays empty and no
  // tab named 7 exists.
  StabtypeControl* tabs = Open("<tabtypecontrol><window name=\"row\"/></tabtypecontrol>");
  ASSERT_NE(tabs, nullptr);
  tabs->AddTab(7, u"七", true);
  EXPECT_EQ(Tab(tabs, 7), nullptr);
  EXPECT_EQ(tabs->FindChildByName(u"row")->GetChildren().size(), 0u);
}

TEST(TabtypeControlLayout, WithoutAUsableInnerLayoutTheControlIsNotMade) {
  struct Case {
    const char* what;
    const char* layout;  // null: the skin has no "tabtype_control"
  };
  for (const Case& c : {Case{"no inner layout", nullptr},
                        Case{"no tabtypecontrol element", "<other><window name=\"con\"/></other>"}}) {
    SCOPED_TRACE(c.what);
    // A new kit is built in each case, so one case's inner layout does not carry into the next.
    uitest::KitFixture bare(false);
    bare.Add("LAYOUT", "test_page", kPage);
    if (c.layout) bare.Add("LAYOUT", "tabtype_control", c.layout);
    bare.Publish();
    Host page;
    ASSERT_NE(page.Create(), nullptr);
    // The page is still created, but it has no "tabs" child.
    EXPECT_EQ(page.FindChildByName(u"tabs"), nullptr);
    StabtypeControl loose;
    // A control made directly, outside any page, also fails ReloadLayout with E_FAIL.
    EXPECT_EQ(loose.ReloadLayout(), E_FAIL);
  }
}

}  // namespace
