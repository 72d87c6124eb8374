/*
 * Tests the SOUI window layer on generated skins. Each test starts a KitApp, writes a one-layout
 * skin into a temporary folder, points the app at it and creates an SHostWnd from LAYOUT:test,
 * then drives controls through ClickControl or automation::TypeText. RecordingHost replaces the
 * host's event map with one that logs each event id with its sender's name, so a test can tell
 * whether a child consumed an event or let it reach the host. Covered are id assignment from a
 * named table, child lookups and their log lines, box, weight and extend layout, event
 * subscriptions, edit notifications and focus, the tray stub, tab-header binding and host-window
 * activation and minimising.
 */
#include "automation/Typing.h"
#include "kit_fixture.h"
#include "soui/SControlClick.h"
#include "soui/souistd.h"
#include "soui/SEdit.h"
#include "soui/SHostWnd.h"
#include "soui/SRadioBox2.h"
#include "soui/SStatic.h"
#include "soui/STabCtrlHeaderBinder.h"
#include "win32/builtin_modules.h"

namespace {

using namespace SOUI;
using kittest::KitApp;
using testsupport::TempFolder;

// Records what reaches the host's event map.
class RecordingHost : public SHostWnd {
 public:
  using SHostWnd::SHostWnd;
  // Records then claims every event, so nothing goes further; nameFrom is the sender's name, which
  // the tests compare.
  BOOL HandleEvent(EventArgs* args) override {
    seen.emplace_back(args->GetID(), args->nameFrom);
    return TRUE;
  }
  std::vector<std::pair<int, std::u16string>> seen;
};

// Not in name order, so the pass that declares it unsorted relies on the kit sorting it; the count
// 5 given to InitXmlNamedID matches these entries.
const SNamedID::NAMEDVALUE kIds[] = {
    {u"wode_radio", 65539}, {u"Download", 65558}, {u"btnSwitch", 65579}, {u"btn_close", 65536}, {u"gif_test", 1000},
};

TEST(Layouts, NamesTakeTheirIdsFromTheNamedTableAndAnExplicitIdWins) {
  // Runs the whole check twice, declaring the table unsorted and then sorted; both passes must
  // give the same results.
  for (BOOL sorted : {FALSE, TRUE}) {
    KitApp app;
    // Declared sorted or not, the kit searches an ordered table: it sorts one that is not.
    app->InitXmlNamedID(kIds, 5, sorted);
    EXPECT_EQ(app->NameToID(u"Download"), 65558);
    EXPECT_EQ(app->NameToID(u"wode_radio"), 65539);
    EXPECT_EQ(app->NameToID(u"btnSwitch"), 65579);
    // A name absent from the table maps to 0.
    EXPECT_EQ(app->NameToID(u"nothing"), 0);

    TempFolder folder;
    kittest::WriteLayoutSkin(folder, R"(<window name="panel"><button name="btn_close"/><text name="gif_test"/>
        <button name="wode_radio" id="5"/><text name="unnamed_in_table"/><text id="btnSwitch"/></window>)");
    app.UseFolder(folder.Path());
    SHostWnd host(u"LAYOUT:test");
    ASSERT_NE(host.Create(), nullptr);
    // btn_close and gif_test take their table ids, wode_radio's explicit id 5 overrides 65539,
    // unnamed_in_table is left at 0, and id="btnSwitch" resolves through the table to 65579.
    EXPECT_EQ(host.FindChildByName(u"btn_close")->GetID(), 65536);
    EXPECT_EQ(host.FindChildByName(u"gif_test")->GetID(), 1000);
    EXPECT_EQ(host.FindChildByName(u"wode_radio")->GetID(), 5);
    EXPECT_EQ(host.FindChildByName(u"unnamed_in_table")->GetID(), 0);
    EXPECT_NE(host.FindChildByID(65579), nullptr);  // an id attribute may be a name too
    EXPECT_EQ(host.FindChildByID(65536), host.FindChildByName(u"btn_close"));
  }
}

TEST(Layouts, LookupsRespectDepthAndClassAndLogTheirFailure) {
  KitApp app;
  TempFolder folder;
  kittest::WriteLayoutSkin(folder, R"(<window name="a"><window name="b"><text name="deep"/></window></window>)");
  app.UseFolder(folder.Path());
  SHostWnd host(u"LAYOUT:test");
  ASSERT_NE(host.Create(), nullptr);
  // deep sits inside a and b, so a search limited to 2 levels misses it and one of 3 finds it.
  EXPECT_EQ(host.FindChildByName(u"deep", 2), nullptr);
  EXPECT_NE(host.FindChildByName(u"deep", 3), nullptr);
  EXPECT_NE(host.FindChildByName2<SStatic>(u"deep"), nullptr);

  kittest::LogCapture log;
  // The class filter rejects the text when an edit is asked for; each failed typed lookup logs one
  // line, and the default depth shows as -1.
  EXPECT_EQ(host.FindChildByName2<SEdit>(u"deep"), nullptr);
  EXPECT_EQ(host.FindChildByName2<SStatic>(u"nowhere", 5), nullptr);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0],
            "soui: FindChildByName2 Failed, no window of class [edit] with name of [deep] was found within [-1] levels");
  EXPECT_EQ(log.lines[1],
            "soui: FindChildByName2 Failed, no window of class [text] with name of [nowhere] was found within [5] levels");
}

TEST(Layouts, ChildrenFromXmlTextKeepTheirTextAndAttributesAndRadiosKeepOneChecked) {
  KitApp app;
  TempFolder folder;
  kittest::WriteLayoutSkin(folder, R"(<window name="con" layout="hbox"/>)");
  app.UseFolder(folder.Path());
  SHostWnd host(u"LAYOUT:test");
  ASSERT_NE(host.Create(), nullptr);
  SWindow* con = host.FindChildByName(u"con");
  // Three placeholders, each two characters, for id, name and label; the blank and tabs before the
  // label are kept in the text.
  const std::u16string radio =
      u"<radio2 id=\"%d\" \t\t\t\tcursor=\"hand\" skin=\"2133\" \t\t\t\tweight = \"1\" \t\t\t\tname=\"%d\" checked=\"1\"> \t\t\t\t%s</radio2>";
  auto make = [&](int id, const std::u16string& name) {
    std::u16string xml = radio;
    // Replaces the placeholders in order: make(7, label) yields id="7", name="7" and the label
    // after " \t\t\t\t".
    for (const std::u16string& field : {std::u16string(S_CA2W(std::to_string(id))), S_CA2W(std::to_string(id)), name})
      xml.replace(xml.find(u'%'), 2, field);
    return xml;
  };
  ASSERT_TRUE(con->CreateChildren(make(7, u"动作")));
  ASSERT_TRUE(con->CreateChildren(make(-1, u"全部游戏(3)")));
  // Unclosed markup creates nothing and returns false.
  EXPECT_FALSE(con->CreateChildren(u"<radio2 unclosed"));

  auto* first = con->FindChildByName2<SRadioBox2>(u"7");
  auto* all = con->FindChildByName2<SRadioBox2>(u"-1");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(all, nullptr);
  // The inner text keeps its leading blank and tabs exactly.
  EXPECT_EQ(first->GetWindowText(), u" \t\t\t\t动作");
  EXPECT_EQ(first->GetID(), 7);
  EXPECT_EQ(all->GetID(), -1);
  EXPECT_EQ(first->GetAttribute(u"weight"), u"1");
  // Both were created checked: the radio buttons keep the last one.
  EXPECT_FALSE(first->IsChecked());
  EXPECT_TRUE(all->IsChecked());

  // -1 sizes first to its content; all is at least 80 wide with a 15-pixel left extend margin.
  first->SetAttribute(u"size", u"-1,-1");
  all->SetAttribute(u"size", u"80,-1");
  all->SetAttribute(u"extend", u"15,0,0,0");
  // Both have weight 1, so the room left over widens them alike.
  EXPECT_GE(all->GetWindowRect().Width(), 80);
  // all begins 15 pixels past first's right edge and reaches the container's right edge.
  EXPECT_EQ(all->GetWindowRect().left, first->GetWindowRect().right + 15);
  EXPECT_EQ(all->GetWindowRect().right, con->GetWindowRect().right);

  EXPECT_TRUE(con->DestroyChild(first));
  EXPECT_EQ(con->FindChildByName(u"7"), nullptr);
  // Destroying a child that is already gone returns false.
  EXPECT_FALSE(con->DestroyChild(first));
}

TEST(Layouts, HiddenWithoutDisplayTakesNoRoomAndCannotBeClicked) {
  KitApp app;
  TempFolder folder;
  // -2 fills the parent's width; each button is 50 high, so b starts at 50 until a stops taking
  // room.
  kittest::WriteLayoutSkin(folder, R"(<window layout="vbox"><button name="a" size="-2,50"/><button name="b" size="-2,50"/></window>)");
  app.UseFolder(folder.Path());
  RecordingHost host(u"LAYOUT:test");
  ASSERT_NE(host.Create(), nullptr);
  SWindow* a = host.FindChildByName(u"a");
  SWindow* b = host.FindChildByName(u"b");
  EXPECT_EQ(b->GetWindowRect().top, 50);
  a->SetAttribute(u"show", u"0");
  // show=0 hides a but it keeps its slot; only display=0 frees the room.
  EXPECT_EQ(b->GetWindowRect().top, 50);  // hidden, but still displayed
  a->SetAttribute(u"display", u"0");
  EXPECT_EQ(b->GetWindowRect().top, 0);
  // The undisplayed a and then the disabled b refuse the click; only b's enabled click reached the
  // host.
  EXPECT_FALSE(ClickControl(host, a));
  EXPECT_TRUE(ClickControl(host, b));
  b->EnableWindow(FALSE);
  EXPECT_FALSE(ClickControl(host, b));
  ASSERT_EQ(host.seen.size(), 2u);  // the release of the button, then its command
  // The second recorded event is b's command, named after b.
  EXPECT_EQ(host.seen[1], std::make_pair(static_cast<int>(EVT_CMD), std::u16string(u"b")));
}

// Children stay inside the room their parent gives: in a 400-wide hbox, texts that wrap their
// content (the blanks that indent markup text count for nothing), a weighted one too long for
// what is left, and in a plain parent a child without a place, inside its "extend" margins.
TEST(Layouts, ChildrenKeepInsideTheirParentsRoom) {
  KitApp app;
  TempFolder folder;
  kittest::WriteLayoutSkin(folder, R"(
    <window name="row" layout="hbox" size="-2,40">
      <text name="plain" size="-1,-1">游戏</text>
      <text name="indented" size="-1,-1"> &#9;&#9;&#9;&#9;游戏</text>
      <text name="long" weight="1">一段很长很长的文字，一段很长很长的文字，一段很长很长的文字，一段很长很长的文字</text>
      <button name="tail" size="60,30"/>
    </window>
    <window name="item" pos="0,100,@200,@40"><text name="label" size="-2,-2" extend="8,2,8,2"/></window>)");
  app.UseFolder(folder.Path());
  RecordingHost host(u"LAYOUT:test");
  ASSERT_NE(host.Create(), nullptr);
  auto rect = [&](const char16_t* name) { return host.FindChildByName(name)->GetWindowRect(); };
  // The blank and tabs that indent markup text add no width.
  EXPECT_EQ(rect(u"indented").Width(), rect(u"plain").Width());
  EXPECT_EQ(rect(u"long").left, rect(u"indented").right);
  EXPECT_EQ(rect(u"long").right, rect(u"tail").left);
  // tail, 60 wide, ends at the row's right edge of 400, and long takes only the gap between
  // indented and tail though its text would need more.
  EXPECT_EQ(rect(u"tail").right, 400);
  // item spans (0,100)-(200,140); taking away label's extend of 8,2,8,2 leaves (8,102)-(192,138).
  EXPECT_EQ(rect(u"label"), CRect(8, 102, 192, 138));
}

// OnCommand counts each call and reports it handled or not by handles; OnOther always declines.
class CommandCounter {
 public:
  bool OnCommand(EventCmd*) {
    ++count;
    return handles;
  }
  bool OnOther(EventCmd*) { return false; }
  int count = 0;
  bool handles = true;
};

TEST(Events, SubscriptionsRefuseDuplicatesAndHandledEventsStayOffTheHostMap) {
  KitApp app;
  TempFolder folder;
  kittest::WriteLayoutSkin(folder, R"(<check name="remember" size="40,20"/><button name="go" pos="50,0,@40,@20"/>)");
  app.UseFolder(folder.Path());
  RecordingHost host(u"LAYOUT:test");
  ASSERT_NE(host.Create(), nullptr);
  SWindow* go = host.FindChildByName(u"go");
  CommandCounter counter, other;
  // Subscribing the same method on the same object again is refused; another method or another
  // object is a new subscription.
  EXPECT_TRUE(go->subscribeEvent(&CommandCounter::OnCommand, &counter));
  EXPECT_FALSE(go->subscribeEvent(&CommandCounter::OnCommand, &counter));
  EXPECT_TRUE(go->subscribeEvent(&CommandCounter::OnOther, &counter));
  EXPECT_TRUE(go->subscribeEvent(&CommandCounter::OnCommand, &other));
  // Subscribing to an event id the set does not know fails.
  EXPECT_FALSE(go->GetEventSet()->subscribeEvent(424242, Subscriber(&CommandCounter::OnCommand, &counter)));

  ASSERT_TRUE(ClickControl(host, go));
  EXPECT_EQ(counter.count, 1);
  EXPECT_EQ(other.count, 1);
  // The command was handled on the button; only the button release went on to the host.
  ASSERT_EQ(host.seen.size(), 1u);
  // Both OnCommand handlers ran once, and the handled command never reached the host.
  EXPECT_EQ(host.seen[0].first, EVT_LBUTTONUP);
  host.seen.clear();

  // With both OnCommand subscriptions gone only OnOther remains, and since it returns false the
  // command now reaches the host.
  go->GetEventSet()->unsubscribeEvent(EVT_CMD, Subscriber(&CommandCounter::OnCommand, &counter));
  go->GetEventSet()->unsubscribeEvent(EVT_CMD, Subscriber(&CommandCounter::OnCommand, &other));
  ASSERT_TRUE(ClickControl(host, go));
  EXPECT_EQ(counter.count, 1);
  // A left-button release and then the command reach the host's map.
  ASSERT_EQ(host.seen.size(), 2u);
  EXPECT_EQ(host.seen[0].first, EVT_LBUTTONUP);
  EXPECT_EQ(host.seen[1].first, EVT_CMD);

  auto* remember = host.FindChildByName2<SCheckBox>(u"remember");
  EXPECT_FALSE(remember->IsChecked());
  ASSERT_TRUE(ClickControl(host, remember));
  // A check box toggles on each click.
  EXPECT_TRUE(remember->IsChecked());
  ASSERT_TRUE(ClickControl(host, remember));
  EXPECT_FALSE(remember->IsChecked());
}

TEST(Events, AClickedImageSendsACommandAndAPlainTextNone) {
  KitApp app;
  TempFolder folder;
  kittest::WriteLayoutSkin(folder, R"(<img name="hxlogo" pos="0,0,@36,@36"/><text name="tip" pos="50,0,@60,@20" text="x"/>)");
  app.UseFolder(folder.Path());
  RecordingHost host(u"LAYOUT:test");
  ASSERT_NE(host.Create(), nullptr);
  ASSERT_TRUE(ClickControl(host, host.FindChildByName(u"hxlogo")));
  ASSERT_TRUE(ClickControl(host, host.FindChildByName(u"tip")));
  using Seen = std::vector<std::pair<int, std::u16string>>;
  // An img sends a command after the button release; a text sends only the release.
  EXPECT_EQ(host.seen, (Seen{{EVT_LBUTTONUP, u"hxlogo"}, {EVT_CMD, u"hxlogo"}, {EVT_LBUTTONUP, u"tip"}}));
}

class EditWatcher {
 public:
  bool OnNotify(EventRENotify* args) {
    // sender is read as an SWindow so the text is recorded as it stood at the notification.
    texts.push_back(static_cast<SWindow*>(args->sender)->GetWindowText());
    codes.push_back(args->iNotify);
    return true;
  }
  std::vector<std::u16string> texts;
  std::vector<int> codes;
};

TEST(Events, TypingIntoAnEditSendsAChangeForEveryCharacter) {
  KitApp app;
  TempFolder folder;
  kittest::WriteLayoutSkin(folder, R"(<edit name="all_edit" pos="0,0,@200,@30" cueText="搜索"/>)");
  app.UseFolder(folder.Path());
  SHostWnd host(u"LAYOUT:test");
  ASSERT_NE(host.Create(), nullptr);
  auto* edit = host.FindChildByName2<SEdit>(u"all_edit");
  EditWatcher watcher;
  edit->subscribeEvent(&EditWatcher::OnNotify, &watcher);
  // \b is a backspace, so the text runs a, ab, a, a王, one notification per key, each with code
  // 768.
  ASSERT_TRUE(automation::TypeText(host, edit, u"ab\b王"));
  EXPECT_EQ(watcher.texts, (std::vector<std::u16string>{u"a", u"ab", u"a", u"a王"}));
  EXPECT_EQ(watcher.codes, std::vector<int>(4, 768));
  // Setting the same text again sends nothing; clearing it sends the fifth notification.
  edit->SetWindowText(u"a王");  // unchanged: no notification
  edit->SetWindowText(u"");
  EXPECT_EQ(watcher.texts.back(), u"");
  EXPECT_EQ(watcher.texts.size(), 5u);
  EXPECT_EQ(edit->GetAttribute(u"cueText"), u"搜索");
}

// A page switched away from keeps its edit focused (the radio that switched takes no focus), so
// the keys still go there; a hidden edit without the focus takes none.
TEST(Events, TheFocusedEditTakesTypingWhileItsPageIsHidden) {
  KitApp app;
  TempFolder folder;
  kittest::WriteLayoutSkin(folder, R"(<window layout="vbox">
      <radio2 name="wode_radio" size="60,30"/>
      <tabctrl name="tab_main" weight="1">
        <page><edit name="all_edit" pos="0,0,@200,@30"/><edit name="unfocused" pos="0,40,@200,@30"/></page>
        <page/></tabctrl></window>)");
  app.UseFolder(folder.Path());
  SHostWnd host(u"LAYOUT:test");
  ASSERT_NE(host.Create(), nullptr);
  auto* tab = host.FindChildByName2<STabCtrl>(u"tab_main");
  auto* edit = host.FindChildByName2<SEdit>(u"all_edit");
  auto* unfocused = host.FindChildByName2<SEdit>(u"unfocused");
  ASSERT_TRUE(tab && edit && unfocused);
  // The click focuses the edit, the radio click takes no focus, and switching to page 1 hides the
  // edit's page.
  ASSERT_TRUE(ClickControl(host, edit));
  ASSERT_TRUE(ClickControl(host, host.FindChildByName(u"wode_radio")));
  tab->SetCurSel(1);
  ASSERT_FALSE(edit->IsVisible(TRUE));

  EXPECT_TRUE(automation::TypeText(host, edit, u"ab"));
  EXPECT_EQ(edit->GetWindowText(), u"ab");
  // The hidden, unfocused edit refuses typing and stays empty.
  EXPECT_FALSE(automation::TypeText(host, unfocused, u"x"));
  EXPECT_EQ(unfocused->GetWindowText(), u"");
  // Nor does a disabled one, focused or not.
  edit->EnableWindow(FALSE);
  // Once disabled, even the focused edit takes no keys.
  EXPECT_FALSE(automation::TypeText(host, edit, u"c"));
  EXPECT_EQ(edit->GetWindowText(), u"ab");
}

TEST(TrayIcon, SaysOnceThatThereIsNoTray) {
  KitApp app;
  TempFolder folder;
  kittest::WriteLayoutSkin(folder, R"(<shellnotifyicon name="tray" tip="Parvo"/>)");
  app.UseFolder(folder.Path());
  kittest::LogCapture log;
  // Two host windows each hold a tray icon, yet the no-tray line must be logged only once.
  for (int window = 0; window < 2; ++window) {
    SHostWnd host(u"LAYOUT:test");
    ASSERT_NE(host.Create(), nullptr);
    EXPECT_EQ(host.FindChildByName(u"tray")->GetAttribute(u"tip"), u"Parvo");
  }
  int said = 0;
  for (const std::string& line : log.lines) said += line.find("no system tray") != std::string::npos;
  EXPECT_EQ(said, 1);
}

TEST(TabBinder, HeadersAndPagesFollowEachOtherUnlessTheGuardSaysNo) {
  KitApp app;
  TempFolder folder;
  kittest::WriteLayoutSkin(folder, R"(<window layout="vbox">
      <window layout="hbox" size="-2,30"><radio2 name="home_radio" size="60,30" checked="1"/>
        <radio2 name="wode_radio" size="60,30"/><radio2 name="all_radio" size="60,30"/></window>
      <tabctrl name="tab_main" weight="1"><page/><page/><page/></tabctrl></window>)");
  app.UseFolder(folder.Path());
  SHostWnd host(u"LAYOUT:test");
  ASSERT_NE(host.Create(), nullptr);
  auto* tab = host.FindChildByName2<STabCtrl>(u"tab_main");
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->GetItemCount(), 3);
  EXPECT_TRUE(tab->GetItem(0)->IsVisible());
  EXPECT_FALSE(tab->GetItem(1)->IsVisible());

  bool accelerating = false;
  STabCtrlHeaderBinder binder(tab);
  // The guard is asked on each change; while accelerating is true, neither clicks nor code move
  // the other side.
  binder.SetGuard([&] { return !accelerating; });
  const char16_t* radios[] = {u"home_radio", u"wode_radio", u"all_radio"};
  // Radio i is bound to page i.
  for (int i = 0; i < 3; ++i) binder.Bind(host.FindChildByName(radios[i]), i);

  ASSERT_TRUE(ClickControl(host, host.FindChildByName(u"all_radio")));
  EXPECT_EQ(tab->GetCurSel(), 2);
  EXPECT_TRUE(tab->GetItem(2)->IsVisible());
  // A selection made in code checks the matching radio and unchecks the previous one.
  tab->SetCurSel(1);  // by code: the radios follow
  EXPECT_TRUE(host.FindChildByName(u"wode_radio")->IsChecked());
  EXPECT_FALSE(host.FindChildByName(u"all_radio")->IsChecked());

  accelerating = true;
  ASSERT_TRUE(ClickControl(host, host.FindChildByName(u"home_radio")));
  // With the guard saying no, the click leaves page 1 selected, and setting page 2 leaves
  // all_radio unchecked.
  EXPECT_EQ(tab->GetCurSel(), 1);
  tab->SetCurSel(2);
  EXPECT_FALSE(host.FindChildByName(u"all_radio")->IsChecked());
}

TEST(HostWindows, SwitchToThisWindowIsAnExportOfUser32) {
  using SwitchFn = void (*)(HWND, BOOL);
  // Looked up by name from user32 to show it is exported there.
  auto switchTo = reinterpret_cast<SwitchFn>(GetProcAddress(GetModuleHandleW(u"user32"), "SwitchToThisWindow"));
  ASSERT_NE(switchTo, nullptr);
  KitApp app;
  TempFolder folder;
  kittest::WriteLayoutSkin(folder, "");
  app.UseFolder(folder.Path());
  SHostWnd first(u"LAYOUT:test"), second(u"LAYOUT:test");
  HWND a = first.Create(), b = second.Create();
  // Creating a window does not activate it; showing does.
  EXPECT_EQ(GetActiveWindow(), nullptr);  // created, not shown
  first.ShowWindow(SW_SHOW);
  EXPECT_EQ(GetActiveWindow(), a);
  switchTo(b, TRUE);
  EXPECT_EQ(GetActiveWindow(), b);
  EXPECT_TRUE(IsWindowVisible(b));
  EXPECT_TRUE(DestroyWindow(b));
  EXPECT_FALSE(IsWindow(b));
  // A second destroy of the same handle fails, and only first remains among the host windows.
  EXPECT_FALSE(DestroyWindow(b));
  EXPECT_EQ(SHostWnd::GetHostWindows(), std::vector<SHostWnd*>{&first});
}

// The caption's minimise and restore are system commands; a minimised window stays visible, and
// SwitchToThisWindow (a second start) restores it.
TEST(HostWindows, SystemCommandsMinimiseAndRestoreAndSwitchingToAWindowRestoresIt) {
  KitApp app;
  TempFolder folder;
  kittest::WriteLayoutSkin(folder, "");
  app.UseFolder(folder.Path());
  SHostWnd host(u"LAYOUT:test");
  HWND window = host.Create();
  host.ShowWindow(SW_SHOW);
  EXPECT_FALSE(IsIconic(window));

  host.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE);
  EXPECT_TRUE(IsIconic(window));
  EXPECT_TRUE(IsWindowVisible(window));
  // A minimised window stays visible but is no longer active.
  EXPECT_EQ(GetActiveWindow(), nullptr);
  host.SendMessage(WM_SYSCOMMAND, SC_RESTORE);
  EXPECT_FALSE(IsIconic(window));

  // 0x2 sits in the low bits, and the command still minimises.
  host.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE | 0x2);  // the low bits are the system's
  ASSERT_TRUE(IsIconic(window));
  host.ShowWindow(SW_SHOW);  // shown, a minimised window stays minimised
  EXPECT_TRUE(IsIconic(window));
  // Switching to the minimised window restores and activates it.
  SwitchToThisWindow(window, TRUE);
  EXPECT_FALSE(IsIconic(window));
  EXPECT_EQ(GetActiveWindow(), window);
  // IsIconic on a null handle returns false.
  EXPECT_FALSE(IsIconic(nullptr));
}

}  // namespace
