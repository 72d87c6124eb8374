// The windows on a real X server (Xvfb, started by the test on a free display and ended by it):
// the screen shows what the painter paints, and real pointer input from xdotool drives the
// controls.
#include <sys/socket.h>
#include <sys/un.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "BSMessageBox.h"
#include "soui/IPopupPresenter.h"
#include "soui/SAnimateImgWnd.h"
#include "soui/SComboView.h"
#include "soui/SEdit.h"
#include "soui/SListView.h"
#include "soui/STileView.h"
#include "soui/SMenu.h"
#include "soui/SHostWnd.h"
#include "soui/SMessageBoxImpl.h"
#include "soui/SMessageLoop.h"
#include "soui/SRenderFactory_Cairo.h"
#include "test_support.h"
#include "ui_test_support.h"

namespace {

using uitest::XServer;
using uitest::Image;
using uitest::ReadPng;


// A loading window whose close button closes it.
class ClosingWindow : public SOUI::SHostWnd {
 public:
  ClosingWindow() : SHostWnd(u"LAYOUT:XML_Loading") {}
  BOOL HandleEvent(SOUI::EventArgs* args) override {
    if (args->nameFrom != u"btn_close") return FALSE;
    DestroyWindow();
    return TRUE;
  }
};

// Clicks the second button of every box once it is on the screen, through X.
class BoxClicker : public SOUI::IPopupPresenter {
 public:
  // Leaves the box to the display.
  bool PresentMessageBox(SOUI::SMessageBoxImpl& box) override {
    ownerWasDisabled = false;
    SOUI::SMessageBoxImpl* shown = &box;
    timer_ = SOUI::SMessageLoop::ForCurrentThread().AddRealTimer(300, [this, shown] {
      SOUI::SMessageLoop::ForCurrentThread().RemoveRealTimer(timer_);
      ownerWasDisabled = !::IsWindowEnabled(shown->GetOwner());
      RECT place{}, button = shown->FindChildByName(u"button2nd")->GetWindowRect();
      ::GetWindowRect(shown->m_hWnd, &place);
      std::string click = "xdotool mousemove " + std::to_string(place.left + (button.left + button.right) / 2) + " " +
                          std::to_string(place.top + (button.top + button.bottom) / 2) + " click 1";
      EXPECT_EQ(std::system(click.c_str()), 0);
    });
    // Should the click not reach it, the box ends with OK after a while rather than never.
    giveUp_ = SOUI::SMessageLoop::ForCurrentThread().AddRealTimer(20000, [this, shown] {
      SOUI::SMessageLoop::ForCurrentThread().RemoveRealTimer(giveUp_);
      shown->Answer(IDOK);
    });
    return false;
  }
  void OnMessageBoxClosed(SOUI::SMessageBoxImpl&, int) override {
    SOUI::SMessageLoop::ForCurrentThread().RemoveRealTimer(giveUp_);
  }
  bool PresentMenu(SOUI::SMenu&) override { return false; }
  void OnMenuClosed(SOUI::SMenu&, UINT) override {}
  bool ownerWasDisabled = false;

 private:
  int timer_ = 0;
  int giveUp_ = 0;
};

// Runs the UI loop until the condition holds or a good while went by (a bound for a hang only:
// X, the kit and the peers share a loaded machine).
// The loop sleeps until something happens, and some conditions (a peer process ending) tell it
// nothing: a timer has it look again now and then.
bool RunUntil(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool timedOut = false;
  SOUI::SMessageLoop& loop = SOUI::SMessageLoop::ForCurrentThread();
  int wake = loop.AddRealTimer(20, [] {});
  loop.RunUntil([&] {
    timedOut = std::chrono::steady_clock::now() > deadline;
    return timedOut || done();
  });
  loop.RemoveRealTimer(wake);
  return !timedOut;
}

// Runs the UI loop for a while, for what cannot be waited for otherwise.
void RunFor(std::chrono::milliseconds time) { SOUI::SMessageLoop::ForCurrentThread().RunUntil([] { return false; }, time); }

TEST(XWindows, TheScreenShowsThePaintedWindowAndTakesRealInput) {
  XServer server;
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", server.Display().c_str(), 1);
  testsupport::TempFolder folder;
  Image strip = ReadPng(PARVO_SOURCE_DIR "/skin/image/image_close_png.png");
  // A thread of its own: the display is looked for once per UI thread.
  std::thread ui([&] {
    uitest::KitFixture kit{true, true};
    ASSERT_TRUE(SOUI::IsDisplayReachable());
    ClosingWindow window;
    ASSERT_TRUE(window.Create(nullptr, 100, 80));
    window.ShowWindow(SW_SHOW);
    RECT close = window.FindChildByName(u"btn_close")->GetWindowRect();
    int x = 100 + (close.left + close.right) / 2, y = 80 + (close.top + close.bottom) / 2;
    // The cross at the button's centre; the hover picture's fill at its corner.
    POINT corner{close.left + 3, close.top + 3};
    std::string screen = folder / "screen.png", error;
    auto screenPixelIs = [&](POINT point, const unsigned char* color) {
      Image shot = SOUI::CaptureScreenToPng(screen, error) ? ReadPng(screen) : Image{};
      return shot.width == 1920 && uitest::SameColor(shot.At(100 + point.x, 80 + point.y), color);
    };
    POINT centre{x - 100, y - 80};
    EXPECT_TRUE(RunUntil([&] { return screenPixelIs(centre, uitest::StripPixel(strip, 3, 0, close, centre)); }))
        << "the close button is not on the screen";

    // Hovering shows the button's second state on the screen and in the window's screenshot.
    const unsigned char* hover = uitest::StripPixel(strip, 3, 1, close, corner);
    std::string move = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y);
    ASSERT_EQ(std::system(move.c_str()), 0);
    EXPECT_TRUE(RunUntil([&] { return screenPixelIs(corner, hover); })) << "no hover state on the screen";
    std::string painted = folder / "window.png";
    ASSERT_TRUE(SOUI::PaintWindowToPng(window, painted, error)) << error;
    Image shot = ReadPng(painted);
    EXPECT_TRUE(uitest::SameColor(shot.At(corner.x, corner.y), hover));

    // A message box on the display waits for a person: a real click on its second button.
    pugi::xml_document layout;
    ASSERT_TRUE(layout.load_file(PARVO_SOURCE_DIR "/skin/layout/messagebox.xml"));
    ASSERT_TRUE(SOUI::SMessageBoxImpl::SetMsgTemplate(layout.child("SOUI")));
    BoxClicker clicker;
    SOUI::SetPopupPresenter(&clicker);
    BSMessageBox box;
    EXPECT_EQ(box.MessageBox(window.m_hWnd, u"确定要退出吗？", u"提示", MB_OKCANCEL | MB_ICONQUESTION), IDCANCEL);
    SOUI::SetPopupPresenter(nullptr);
    EXPECT_TRUE(clicker.ownerWasDisabled);

    // A real click on the close button closes the window.
    HWND handle = window.m_hWnd;
    ASSERT_EQ(std::system(move.c_str()), 0);
    ASSERT_EQ(std::system("xdotool click 1"), 0);
    EXPECT_TRUE(RunUntil([&] { return !::IsWindow(handle); })) << "the click did not close the window";
  });
  ui.join();
  unsetenv("DISPLAY");
}

// The tests below each run a UI thread of their own on a display of their own, with the kit set
// up over the real skin and the test's resources.
class OnDisplay : public ::testing::Test {
 protected:
  void Run(const std::function<void(uitest::KitFixture&)>& body) {
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", server.Display().c_str(), 1);
    std::thread ui([&] {
      uitest::KitFixture kit{true, true};
      ASSERT_TRUE(SOUI::IsDisplayReachable());
      body(kit);
    });
    ui.join();
    unsetenv("DISPLAY");
  }
  // Once the screen shows the window's top left pixel as painted, input reaches it.
  void WaitShown(SOUI::SHostWnd& window) {
    std::string painted = folder / "window.png", screen = folder / "screen.png", error;
    ASSERT_TRUE(SOUI::PaintWindowToPng(window, painted, error)) << error;
    Image expected = ReadPng(painted);
    RECT place{};
    ::GetWindowRect(window.m_hWnd, &place);
    ASSERT_TRUE(RunUntil([&] {
      Image shot = SOUI::CaptureScreenToPng(screen, error) ? ReadPng(screen) : Image{};
      return shot.width > place.left + 2 && uitest::SameColor(shot.At(place.left + 2, place.top + 2), expected.At(2, 2));
    })) << "the window is not on the screen";
  }
  // Publishes the test's layout and creates the window at (100, 80) from it.
  static void Build(uitest::KitFixture& kit, SOUI::SHostWnd& window, const char* name, const char* xml) {
    kit.Add("LAYOUT", name, xml);
    kit.Publish();
    ASSERT_TRUE(window.Create(nullptr, 100, 80));
  }
  static void Xdo(const std::string& arguments) { ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments; }
  // The point of the window (in its own coordinates) on the screen, as xdotool takes it.
  static std::string ScreenPoint(SOUI::SHostWnd& window, POINT point) {
    RECT place{};
    ::GetWindowRect(window.m_hWnd, &place);
    return std::to_string(place.left + point.x) + " " + std::to_string(place.top + point.y);
  }
  // Runs a peer to the end while the UI loop goes on (it may have to answer the peer).
  static std::string RunPeer(const std::vector<std::string>& argv) {
    testsupport::ChildProcess peer(argv, "/");
    EXPECT_TRUE(RunUntil([&] { return !peer.Running(); })) << argv[0] << " did not end";
    return peer.Output();
  }
  // The clipboard's text once it is `expected`, or what it holds after a good while: the keys or
  // the peer that change it take their own time to reach the X server.
  static std::string ClipboardOnceItIs(const std::string& expected) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string text;
    while ((text = RunPeer({"xclip", "-o", "-selection", "clipboard"})) != expected &&
           std::chrono::steady_clock::now() < deadline)
      RunFor(std::chrono::milliseconds(50));
    return text;
  }

  XServer server;
  testsupport::TempFolder folder;
};

const char kForm[] = R"(<SOUI size="400,240">
  <root colorBkgnd="#ffffff">
    <edit name="first" pos="10,60,@300,@30" colorBorder="#cccccc"/>
    <edit name="second" pos="10,100,@300,@30" colorBorder="#cccccc"/>
    <button name="press" pos="10,150,@100,@30" text="按下" colorBkgnd="#204060" colorText="#ffffff"/>
  </root>
</SOUI>)";

// The command events of a button.
struct Presses {
  bool OnCommand(SOUI::EventCmd*) {
    ++count;
    return true;
  }
  int count = 0;
};

TEST_F(OnDisplay, TypingSelectingTabAndTheClipboardThroughX) {
  Run([&](uitest::KitFixture& kit) {
    SOUI::SHostWnd window(u"LAYOUT:form");
    Build(kit, window, "form", kForm);
    window.ShowWindow(SW_SHOW);
    WaitShown(window);
    auto* first = window.FindChildByName2<SOUI::SEdit>(u"first");
    auto* second = window.FindChildByName2<SOUI::SEdit>(u"second");

    // Chinese comes through the input method (or Xlib's own, where none runs) like Latin.
    // xdotool maps each such character onto a spare key while it types it, so the loop runs
    // meanwhile to read the key before the map is put back.
    Xdo("mousemove " + ScreenPoint(window, first->GetWindowRect().CenterPoint()) + " click 1");
    RunPeer({"xdotool", "type", "--delay", "100", "ab中文"});
    EXPECT_TRUE(RunUntil([&] { return first->GetWindowText() == u"ab中文"; })) << "typed text missing";

    // Copied, the kit owns the CLIPBOARD and serves the text to another program.
    Xdo("key ctrl+a ctrl+c");
    EXPECT_EQ(ClipboardOnceItIs("ab中文"), "ab中文");

    // Another program's text, pasted after what the edit holds.
    std::string file = folder / "clip.txt";
    testsupport::WriteFile(file, "粘贴ok");
    testsupport::ChildProcess owner({"xclip", "-quiet", "-selection", "clipboard", "-i", file}, "/");
    ASSERT_EQ(ClipboardOnceItIs("粘贴ok"), "粘贴ok") << owner.Errors();
    ASSERT_TRUE(owner.Running()) << owner.Errors();
    Xdo("key End ctrl+v");
    EXPECT_TRUE(RunUntil([&] { return first->GetWindowText() == u"ab中文粘贴ok"; })) << "nothing pasted";

    // A double click selects the word under it; Ctrl+X takes it to the clipboard.
    first->SetWindowText(u"hello world");
    SIZE hello = window.GetMeasureTarget()->MeasureText(u"hello wo", first->GetFontText());
    POINT word{first->GetWindowRect().left + hello.cx, first->GetWindowRect().CenterPoint().y};
    Xdo("mousemove " + ScreenPoint(window, word) + " click --repeat 2 --delay 60 1");
    EXPECT_TRUE(RunUntil([&] {
      int start, end;
      first->GetSel(start, end);
      return start == 6 && end == 11;
    })) << "the double click selected no word";
    Xdo("key ctrl+x");
    EXPECT_TRUE(RunUntil([&] { return first->GetWindowText() == u"hello "; }));
    EXPECT_EQ(RunPeer({"xclip", "-o", "-selection", "clipboard"}), "world");

    // Tab moves the typing to the next edit, Shift+Tab back.
    Xdo("key Tab");
    Xdo("type x");
    EXPECT_TRUE(RunUntil([&] { return second->GetWindowText() == u"x"; }));
    Xdo("key shift+Tab");
    Xdo("type y");
    EXPECT_TRUE(RunUntil([&] { return first->GetWindowText() == u"hello y"; }));

    // Past the edits Tab reaches the button, which Space and Enter press.
    SOUI::SWindow* button = window.FindChildByName(u"press");
    Presses presses;
    ASSERT_TRUE(button->GetEventSet()->subscribeEvent(&Presses::OnCommand, &presses));
    Xdo("key Tab Tab");
    EXPECT_TRUE(RunUntil([&] { return window.GetFocus() == button; })) << "the button took no focus";
    Xdo("key space");
    EXPECT_TRUE(RunUntil([&] { return presses.count == 1; })) << "Space pressed nothing";
    Xdo("key Return");
    EXPECT_TRUE(RunUntil([&] { return presses.count == 2; })) << "Enter pressed nothing";
    EXPECT_EQ(first->GetWindowText(), u"hello y");
  });
}

const char kKeyboardForm[] = R"(<SOUI size="400,320">
  <root colorBkgnd="#ffffff">
    <edit name="code" pos="10,10,@200,@30" colorBorder="#cccccc"/>
    <button name="sign_in" pos="10,50,@100,@30" text="登录" colorBkgnd="#204060" colorText="#ffffff"/>
    <button name="other" pos="120,50,@100,@30" text="其他" colorBkgnd="#204060" colorText="#ffffff"/>
    <tileview name="tiles" pos="10,100,@330,@200" colorBkgnd="#ffffff">
      <template itemWidth="110" itemHeight="40" colorBkgnd="#204060">
        <text name="text" pos="4,4,-4,-4" colorText="#ffffff"/>
      </template>
    </tileview>
  </root>
</SOUI>)";

// The form's item clicks, by index, and its buttons' commands, by name.
class KeyboardForm : public SOUI::SHostWnd {
 public:
  KeyboardForm() : SHostWnd(u"LAYOUT:keys") {}
  BOOL HandleEvent(SOUI::EventArgs* args) override {
    if (args->GetID() == SOUI::EventItemPanelClick::EventID)
      clicked.push_back(dynamic_cast<SOUI::SItemPanel*>(args->sender)->GetItemIndex());
    else if (args->GetID() == SOUI::EventCmd::EventID)
      commands.push_back(SOUI::S_CW2A(args->nameFrom, CP_UTF8));
    return TRUE;
  }
  std::vector<int> clicked;
  std::vector<std::string> commands;
};

// The button Enter presses shows its mark on the screen, and a tile view is used with Tab, the
// arrows and Enter alone.
TEST_F(OnDisplay, EnterPressesTheMarkedDefaultButtonAndTheKeysPickATile) {
  Run([&](uitest::KitFixture& kit) {
    KeyboardForm window;
    Build(kit, window, "keys", kKeyboardForm);
    auto* tiles = window.FindChildByName2<SOUI::STileView>(u"tiles");
    ASSERT_NE(tiles, nullptr);
    SOUI::CAutoRefPtr<uitest::TextAdapter> adapter;
    adapter.Attach(new uitest::TextAdapter(std::vector<std::u16string>(7, u"区服")));
    tiles->SetAdapter(adapter);
    window.SetDefaultButton(window.FindChildByName(u"sign_in"));
    window.ShowWindow(SW_SHOW);
    WaitShown(window);
    RECT place{};
    ::GetWindowRect(window.m_hWnd, &place);
    std::string screen = folder / "screen.png", error;
    // Pixels of the row just inside the top edge of the rectangle (the window's coordinates)
    // that are much lighter on the screen than the row below them: the mark's white line over
    // the dark fill.
    auto markedPixels = [&](RECT rect) {
      if (!SOUI::CaptureScreenToPng(screen, error)) return -1;
      Image shot = ReadPng(screen);
      int marked = 0;
      for (LONG x = rect.left + 8; x < rect.right - 8; ++x) {
        const unsigned char* line = shot.At(place.left + x, place.top + rect.top + 3);
        const unsigned char* below = shot.At(place.left + x, place.top + rect.top + 6);
        if (line[0] > below[0] + 80) ++marked;
      }
      return marked;
    };
    RECT signIn = window.FindChildByName(u"sign_in")->GetWindowRect();
    RECT other = window.FindChildByName(u"other")->GetWindowRect();
    EXPECT_TRUE(RunUntil([&] { return markedPixels(signIn) > (signIn.right - signIn.left) / 2; }))
        << "the default button shows no mark: " << markedPixels(signIn);
    EXPECT_EQ(markedPixels(other), 0);

    // Enter in the edit presses the default button.
    Xdo("mousemove " + ScreenPoint(window, window.FindChildByName(u"code")->GetWindowRect().CenterPoint()) +
        " click 1");
    Xdo("key Return");
    EXPECT_TRUE(RunUntil([&] { return window.commands == std::vector<std::string>{"sign_in"}; }));

    // Enter's press left the focus on the button, as a click does; Tab past the other one
    // reaches the tiles. Three to a row, so Down goes three on.
    Xdo("key Tab Tab");
    EXPECT_TRUE(RunUntil([&] { return window.GetFocus() == tiles; })) << "the tiles took no focus";
    RECT fifth = tiles->GetItemPanel(4)->GetWindowRect();
    EXPECT_EQ(markedPixels(fifth), 0);
    Xdo("key Right Right Down");
    EXPECT_TRUE(RunUntil([&] { return tiles->GetSel() == 4; })) << "selected: " << tiles->GetSel();
    EXPECT_TRUE(RunUntil([&] { return markedPixels(fifth) > (fifth.right - fifth.left) / 2; }))
        << "the selected tile shows no mark on the screen";
    // While the tiles hold the focus Enter is theirs.
    Xdo("key Return");
    EXPECT_TRUE(RunUntil([&] { return window.clicked == std::vector<int>{4}; }));
    EXPECT_EQ(window.commands.size(), 1u);
  });
}

TEST_F(OnDisplay, AMenuOpensWhereAskedAndIsChosenByAClickOrTheKeys) {
  struct Case {
    const char* name;
    std::string input;
    UINT chosen;
  };
  // Items 30 pixels high below a 4-pixel border, opened at (400, 300).
  const Case cases[] = {
      {"a click on the second item", "mousemove 430 349 click 1", 12},
      {"Down twice and Enter", "key Down Down Return", 12},
      {"Up from nothing wraps past the disabled last item", "key Up Return", 12},
      {"a click on the disabled item", "mousemove 430 379 click 1", 0},  // then dismissed below
      {"Escape", "key Escape", 0},
      {"a click outside", "mousemove 1500 900 click 1", 0},
  };
  Run([&](uitest::KitFixture& kit) {
    kit.Add("SMENU", "menu_test", R"(<menu><item id="11">第一项</item><item id="12">第二项</item><item id="13" disable="1">第三项</item></menu>)");
    kit.Publish();
    SOUI::SHostWnd window(u"LAYOUT:XML_Loading");
    ASSERT_TRUE(window.Create(nullptr, 100, 80));
    window.ShowWindow(SW_SHOW);
    WaitShown(window);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SOUI::SMenu menu;
      ASSERT_TRUE(menu.LoadMenu(u"SMENU:menu_test"));
      auto& loop = SOUI::SMessageLoop::ForCurrentThread();
      std::string input = c.input;
      bool disabledClick = c.chosen == 0 && input.find("379") != std::string::npos;
      int act = 0, giveUp = 0;
      act = loop.AddRealTimer(300, [&] {
        loop.RemoveRealTimer(act);
        Xdo(input);
        if (disabledClick) Xdo("key Escape");
      });
      giveUp = loop.AddRealTimer(5000, [&] {
        loop.RemoveRealTimer(giveUp);
        ADD_FAILURE() << "the menu was still open";
        menu.Dismiss();
      });
      EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 400, 300, window.m_hWnd), c.chosen);
      loop.RemoveRealTimer(giveUp);
    }
  });
}

const char kCombo[] = R"(<SOUI size="400,300">
  <root colorBkgnd="#ffffff">
    <comboview name="area" pos="20,60,@200,@30" dropHeight="150" colorBorder="#999999">
      <liststyle colorBkgnd="#ffffff"><template itemHeight="30"><text name="label" colorText="#000000"/></template></liststyle>
    </comboview>
    <listview name="games" pos="240,20,@150,@270"><template itemHeight="30"><text name="label"/></template></listview>
  </root>
</SOUI>)";

class Choices {
 public:
  bool OnChange(SOUI::EventCBSelChange* args) {
    chosen.push_back(args->nCurSel);
    return true;
  }
  std::vector<int> chosen;
};

TEST_F(OnDisplay, AComboDropsDownUnderTheBoxAndTheWheelScrollsAList) {
  Run([&](uitest::KitFixture& kit) {
    SOUI::SHostWnd window(u"LAYOUT:combo");
    Build(kit, window, "combo", kCombo);
    auto* combo = window.FindChildByName2<SOUI::SComboView>(u"area");
    auto* games = window.FindChildByName2<SOUI::SListView>(u"games");
    SOUI::CAutoRefPtr<uitest::TextAdapter> areas, many;
    areas.Attach(new uitest::TextAdapter({u"中国", u"香港", u"台湾", u"美国", u"日本"}));
    many.Attach(new uitest::TextAdapter(std::vector<std::u16string>(40, u"游戏")));
    combo->GetListView()->SetAdapter(areas);
    games->SetAdapter(many);
    Choices choices;
    combo->subscribeEvent(&Choices::OnChange, &choices);
    window.ShowWindow(SW_SHOW);
    WaitShown(window);

    // The box's click opens the list in a window of its own, right under the box.
    Xdo("mousemove " + ScreenPoint(window, combo->GetWindowRect().CenterPoint()) + " click 1");
    ASSERT_TRUE(RunUntil([&] { return combo->IsDroppedDown(); }));
    SOUI::SHostWnd* popup = combo->GetListView()->GetHostWnd();
    ASSERT_NE(popup, &window);
    RECT place{};
    ::GetWindowRect(popup->m_hWnd, &place);
    EXPECT_EQ(place.left, 120);
    EXPECT_EQ(place.top, 170);
    EXPECT_EQ(place.right - place.left, 200);
    EXPECT_EQ(place.bottom - place.top, 150);
    // A real click on the third item chooses it and closes the list.
    Xdo("mousemove 150 245 click 1");
    EXPECT_TRUE(RunUntil([&] { return !combo->IsDroppedDown(); }));
    EXPECT_EQ(choices.chosen, std::vector<int>{2});
    EXPECT_EQ(combo->GetListView()->GetHostWnd(), &window);

    // Open again: Escape closes it with nothing chosen, and so does a click beside it.
    for (const char* close : {"key Escape", "mousemove 600 600 click 1"}) {
      SCOPED_TRACE(close);
      Xdo("mousemove " + ScreenPoint(window, combo->GetWindowRect().CenterPoint()) + " click 1");
      ASSERT_TRUE(RunUntil([&] { return combo->IsDroppedDown(); }));
      RunFor(std::chrono::milliseconds(100));
      Xdo(close);
      EXPECT_TRUE(RunUntil([&] { return !combo->IsDroppedDown(); }));
      EXPECT_EQ(choices.chosen, std::vector<int>{2});
    }

    // Wheel notches over the list scroll it, three rows each, and back.
    Xdo("mousemove " + ScreenPoint(window, games->GetWindowRect().CenterPoint()) + " click 5 click 5");
    EXPECT_TRUE(RunUntil([&] { return games->GetScrollPos() == 180; })) << games->GetScrollPos();
    Xdo("click 4");
    EXPECT_TRUE(RunUntil([&] { return games->GetScrollPos() == 90; })) << games->GetScrollPos();
  });
}

TEST_F(OnDisplay, DraggingTheCaptionMovesTheWindowAndTheWorkAreaIsTheScreens) {
  Run([&](uitest::KitFixture& kit) {
    kit.Add("LAYOUT", "busy", R"(<SOUI size="200,100"><root colorBkgnd="#ffffff">
        <animateimg name="busy" pos="80,40,@36,@36" skin="image_close_png" interval="20"/></root></SOUI>)");
    kit.Publish();
    // Xvfb's screen; no window manager reserves a part of it.
    RECT work = SOUI::GetWorkArea();
    EXPECT_EQ(work.right - work.left, 1920);
    EXPECT_EQ(work.bottom - work.top, 1080);

    SOUI::SHostWnd window(u"LAYOUT:XML_Loading");
    ASSERT_TRUE(window.Create(nullptr, 100, 80));
    window.ShowWindow(SW_SHOW);
    WaitShown(window);
    // Pressed on the title (no control there), moved by (50, 30), released.
    Xdo("mousemove 120 90 mousedown 1 mousemove 170 120 mouseup 1");
    EXPECT_TRUE(RunUntil([&] {
      RECT place{};
      ::GetWindowRect(window.m_hWnd, &place);
      return place.left == 150 && place.top == 110;
    })) << "the window did not follow the caption";
    // Pressed on the close button, the same drag moves nothing.
    SOUI::CRect close = window.FindChildByName(u"btn_close")->GetWindowRect();
    Xdo("mousemove " + ScreenPoint(window, close.CenterPoint()) + " mousedown 1 mousemove 900 700 mouseup 1");
    RunFor(std::chrono::milliseconds(300));
    RECT place{};
    ::GetWindowRect(window.m_hWnd, &place);
    EXPECT_EQ(place.left, 150);
    EXPECT_EQ(place.top, 110);

    // An animation plays its skin's pictures while it is on the screen.
    SOUI::SHostWnd busy(u"LAYOUT:busy");
    ASSERT_TRUE(busy.Create(nullptr, 600, 80));
    auto* animation = busy.FindChildByName2<SOUI::SAnimateImgWnd>(u"busy");
    busy.ShowWindow(SW_SHOW);
    std::vector<int> frames;
    EXPECT_TRUE(RunUntil([&] {
      if (frames.empty() || frames.back() != animation->GetFrame()) frames.push_back(animation->GetFrame());
      return frames.size() >= 4;
    }));
    EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 0}));

    // A work area the window manager announces is the one windows are centred in.
    Display* display = XOpenDisplay(server.Display().c_str());
    long area[] = {0, 40, 1920, 1000};
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_WORKAREA", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<unsigned char*>(area), 4);
    XSync(display, False);
    XCloseDisplay(display);
    work = SOUI::GetWorkArea();
    EXPECT_EQ(work.top, 40);
    EXPECT_EQ(work.bottom, 1040);
  });
}

// The window manager's close (a WM_DELETE_WINDOW message, as its close box sends it) presses
// the layout's close button where the window has one, and closes a window without one.
TEST_F(OnDisplay, TheWindowManagersCloseIsTheCloseButtonWhereThereIsOne) {
  Run([&](uitest::KitFixture& kit) {
    kit.Add("LAYOUT", "with_close", R"(<SOUI size="300,200" title="with close"><root colorBkgnd="#ffffff">
        <button name="btn_close" pos="260,10,@30,@30" colorBkgnd="#204060"/></root></SOUI>)");
    kit.Add("LAYOUT", "without_close", R"(<SOUI size="300,200" title="without close">
        <root colorBkgnd="#ffffff"/></SOUI>)");
    kit.Publish();
    auto closeFromWindowManager = [&](const std::string& title) {
      std::string id = RunPeer({"xdotool", "search", "--name", "^" + title + "$"});
      ASSERT_FALSE(id.empty()) << "no X window titled " << title;
      Display* display = XOpenDisplay(server.Display().c_str());
      ASSERT_NE(display, nullptr);
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = std::stoul(id);
      event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
      event.xclient.data.l[1] = CurrentTime;
      XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
      XSync(display, False);
      XCloseDisplay(display);
    };

    SOUI::SHostWnd withButton(u"LAYOUT:with_close");
    ASSERT_TRUE(withButton.Create(nullptr, 100, 80));
    withButton.ShowWindow(SW_SHOW);
    WaitShown(withButton);
    Presses presses;
    ASSERT_TRUE(withButton.FindChildByName(u"btn_close")->GetEventSet()->subscribeEvent(&Presses::OnCommand, &presses));
    closeFromWindowManager("with close");
    EXPECT_TRUE(RunUntil([&] { return presses.count == 1; })) << "the close button was not pressed";
    EXPECT_TRUE(::IsWindow(withButton.m_hWnd));  // the button's handler decides, and this one keeps it

    SOUI::SHostWnd withoutButton(u"LAYOUT:without_close");
    ASSERT_TRUE(withoutButton.Create(nullptr, 100, 80));
    withoutButton.ShowWindow(SW_SHOW);
    WaitShown(withoutButton);
    HWND handle = withoutButton.m_hWnd;
    closeFromWindowManager("without close");
    EXPECT_TRUE(RunUntil([&] { return !::IsWindow(handle); })) << "the window without a close button stayed";
  });
}

}  // namespace

TEST_F(OnDisplay, ThePhoneNumberTypedThroughXReachesTheLoginEdit) {
  Run([&](uitest::KitFixture& kit) {
    SOUI::SHostWnd window(u"LAYOUT:XML_login");
    ASSERT_TRUE(window.Create(nullptr, 100, 80));
    window.ShowWindow(SW_SHOW);
    WaitShown(window);
    auto* phone = window.FindChildByName2<SOUI::SEdit>(u"phone_edit");
    ASSERT_NE(phone, nullptr);
    Xdo("mousemove " + ScreenPoint(window, phone->GetWindowRect().CenterPoint()) + " click 1");
    RunPeer({"xdotool", "type", "--delay", "50", "13800138000"});
    EXPECT_TRUE(RunUntil([&] { return phone->GetWindowText() == u"13800138000"; }))
        << "typed text missing: " << SOUI::S_CW2A(phone->GetWindowText(), CP_UTF8);
  });
}
