// The keyboard and the mouse on the kit's controls, headless, with the real painter measuring
// the text: the edits' caret, selection and clipboard, focus cycling through edits and buttons,
// Space and Enter on a focused button, Enter and Escape in a dialog, the caption a press moves
// the window by, and scrolling a list.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "soui/SControlClick.h"
#include "soui/SEdit.h"
#include "soui/SHostDialog.h"
#include "soui/SListView.h"
#include "soui/SRenderFactory_Cairo.h"
#include "ui_test_support.h"

namespace {

using SOUI::CPoint;
using SOUI::CRect;
using SOUI::SEdit;
using uitest::PressKey;

const char kForm[] = R"(<SOUI size="400,300" caption="0,0,-0,40">
  <root colorBkgnd="#ffffff">
    <text name="heading" pos="0,0,@200,@40" text="标题"/>
    <button name="btn_top" pos="300,0,@40,@40" text="x"/>
    <edit name="first" pos="10,60,@200,@30"/>
    <edit name="second" pos="10,100,@200,@30" password="1"/>
    <edit name="hidden" pos="10,140,@200,@30" show="0"/>
    <button name="ok" id="1" pos="10,200,@80,@30" text="确定"/>
    <button name="again" pos="100,200,@80,@30" text="重试" colorBkgnd="#204060" colorText="#ffffff"/>
    <check name="remember" pos="200,200,@120,@30" text="记住" colorBkgnd="#204060" colorText="#ffffff"/>
  </root>
</SOUI>)";

class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    kit.Add("LAYOUT", "form", kForm);
    kit.Publish();
    ASSERT_TRUE(host.Create(nullptr, 100, 100));
    first = host.FindChildByName2<SEdit>(u"first");
    second = host.FindChildByName2<SEdit>(u"second");
    ASSERT_TRUE(first && second);
  }
  // Types a script into the focused edit: "<Left>", "<S-Left>" (with Shift), "<C-a>" (with
  // Ctrl), "<Home>", "<End>", "<Del>", "<BS>"; anything else is typed as it stands.
  void Type(const std::u16string& script) {
    for (size_t i = 0; i < script.size(); ++i) {
      if (script[i] != u'<') {
        host.SendMessage(WM_CHAR, script[i], 0);
        continue;
      }
      size_t close = script.find(u'>', i);
      std::u16string key = script.substr(i + 1, close - i - 1);
      i = close;
      bool shift = key.rfind(u"S-", 0) == 0, control = key.rfind(u"C-", 0) == 0;
      if (shift || control) key = key.substr(2);
      if (key == u"BS") {
        host.SendMessage(WM_CHAR, VK_BACK, 0);
        continue;
      }
      WPARAM vk = key == u"Left" ? VK_LEFT : key == u"Right" ? VK_RIGHT : key == u"Home" ? VK_HOME
                  : key == u"End" ? VK_END : key == u"Del" ? VK_DELETE : static_cast<WPARAM>(key[0] - u'a' + 'A');
      PressKey(host, vk, shift, control);
    }
  }
  void ClickAt(LONG x, LONG y, UINT message = WM_LBUTTONDOWN) {
    host.SendMessage(message, MK_LBUTTON, MAKELPARAM(x, y));
    host.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  }

  uitest::KitFixture kit{true, true};
  SOUI::SHostWnd host{u"LAYOUT:form"};
  SEdit* first = nullptr;
  SEdit* second = nullptr;
};

TEST_F(Input, KeysEditAtTheCaretAndOverTheSelection) {
  struct Case {
    const char* name;
    std::u16string text, script, expected;
  };
  const Case cases[] = {
      {"typing goes in at the caret", u"abc", u"<Left><Left>X", u"aXbc"},
      {"Home and End", u"abc", u"<Home>1<End>2", u"1abc2"},
      {"Shift+Left selects, typing replaces the selection", u"abcd", u"<S-Left><S-Left>X", u"abX"},
      {"Left ends a selection at its start", u"abcd", u"<S-Left><S-Left><Left>X", u"abXcd"},
      {"Right ends a selection at its end", u"abcd", u"<Home><S-Right><Right>X", u"aXbcd"},
      {"Backspace takes the selection", u"abcd", u"<Left><S-Home><BS>", u"d"},
      {"Backspace at the start takes nothing", u"abcd", u"<Home><BS>", u"abcd"},
      {"Delete takes the character after the caret", u"abcd", u"<Home><Del>", u"bcd"},
      {"Delete takes the selection", u"abcd", u"<Home><S-Right><S-Right><Del>", u"cd"},
      {"Delete at the end takes nothing", u"abcd", u"<Del>", u"abcd"},
      {"Ctrl+A selects everything", u"abcd", u"<C-a>z", u"z"},
      {"a character of two units is one step", u"a\U0001F600b", u"<Left><Left><BS>", u"\U0001F600b"},
      {"Backspace takes both units of a character", u"a\U0001F600", u"<BS>", u"a"},
      {"Chinese text edits as any other", u"加速器", u"<Left><S-Left>快", u"加快器"},
  };
  ASSERT_TRUE(SOUI::ClickControl(host, first));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    first->SetWindowText(c.text);
    Type(c.script);
    EXPECT_EQ(first->GetWindowText(), c.expected);
  }
}

TEST_F(Input, CutCopyAndPasteGoThroughTheClipboardButNotFromAPassword) {
  ASSERT_TRUE(SOUI::ClickControl(host, first));
  first->SetWindowText(u"hello world");
  Type(u"<S-Left><S-Left><S-Left><S-Left><S-Left><C-x>");
  EXPECT_EQ(first->GetWindowText(), u"hello ");
  Type(u"<Home><C-v>");
  EXPECT_EQ(first->GetWindowText(), u"worldhello ");
  Type(u"<C-a><C-c><End><C-v>");
  EXPECT_EQ(first->GetWindowText(), u"worldhello worldhello ");

  // A password edit copies and cuts nothing; what was copied before stays.
  ASSERT_TRUE(SOUI::ClickControl(host, second));
  second->SetWindowText(u"secret");
  Type(u"<C-a><C-c><C-a><C-x>");
  EXPECT_EQ(second->GetWindowText(), u"secret");
  ASSERT_TRUE(SOUI::ClickControl(host, first));
  first->SetWindowText(u"");
  Type(u"<C-v>");
  EXPECT_EQ(first->GetWindowText(), u"worldhello ");
}

TEST_F(Input, TheMousePlacesTheCaretSelectsByDraggingAndAWordByDoubleClick) {
  first->SetWindowText(u"hello world");
  CRect rect = first->GetWindowRect();
  LONG middle = (rect.top + rect.bottom) / 2;
  ClickAt(rect.left + 1, middle);
  EXPECT_EQ(first->GetCaretPos(), 0);
  ClickAt(rect.right - 2, middle);  // beyond the text's end
  EXPECT_EQ(first->GetCaretPos(), 11);

  // A drag from the start to beyond the end selects everything.
  host.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(rect.left + 1, middle));
  host.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(rect.right + 40, middle));  // outside the edit too
  host.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(rect.right + 40, middle));
  int start = -1, end = -1;
  first->GetSel(start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 11);

  // A double click on the second word selects it, and not the space before it.
  SIZE hello = host.GetMeasureTarget()->MeasureText(u"hello w", first->GetFontText());
  ClickAt(rect.left + hello.cx, middle);
  ClickAt(rect.left + hello.cx, middle, WM_LBUTTONDBLCLK);
  first->GetSel(start, end);
  EXPECT_EQ(start, 6);
  EXPECT_EQ(end, 11);

  // Shift with a press selects from the caret to the point.
  ClickAt(rect.left + 1, middle);
  PressKey(host, VK_END);
  BYTE keys[256] = {};
  keys[VK_SHIFT] = 0x80;
  SetKeyboardState(keys);
  ClickAt(rect.left + 1, middle);
  BYTE released[256] = {};
  SetKeyboardState(released);
  first->GetSel(start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 11);
}

TEST_F(Input, TabCyclesTheFocusThroughTheShownEditsAndButtonsBothWays) {
  SOUI::SWindow* ok = host.FindChildByName(u"ok");
  SOUI::SWindow* again = host.FindChildByName(u"again");
  SOUI::SWindow* remember = host.FindChildByName(u"remember");
  EXPECT_EQ(host.GetFocus(), nullptr);
  // The hidden edit and the caption's button are passed over, and round to the first again.
  for (SOUI::SWindow* next : {static_cast<SOUI::SWindow*>(first), static_cast<SOUI::SWindow*>(second), ok, again,
                              remember, static_cast<SOUI::SWindow*>(first)}) {
    PressKey(host, VK_TAB);
    EXPECT_EQ(host.GetFocus(), next) << SOUI::S_CW2A(next->GetName(), CP_UTF8);
  }
  PressKey(host, VK_TAB, true);
  EXPECT_EQ(host.GetFocus(), remember);
  for (int i = 0; i < 3; ++i) PressKey(host, VK_TAB, true);
  EXPECT_EQ(host.GetFocus(), second);
  // Typing goes to the focused edit only, and nowhere while a button holds the focus.
  host.SendMessage(WM_CHAR, u'7', 0);
  PressKey(host, VK_TAB);
  host.SendMessage(WM_CHAR, u'8', 0);
  EXPECT_EQ(second->GetWindowText(), u"7");
  EXPECT_EQ(first->GetWindowText(), u"");
}

// The command events of the form's two buttons, by name.
struct Presses {
  bool OnCommand(SOUI::EventCmd* event) {
    names.push_back(SOUI::S_CW2A(event->nameFrom, CP_UTF8));
    return true;
  }
  std::vector<std::string> names;
};

TEST_F(Input, SpaceAndEnterPressTheFocusedButtonAndEnterElsewhereTheDefaultOne) {
  SOUI::SWindow* again = host.FindChildByName(u"again");
  SOUI::SWindow* remember = host.FindChildByName(u"remember");
  Presses presses;
  for (const char16_t* name : {u"ok", u"again", u"remember"})
    ASSERT_TRUE(host.FindChildByName(name)->GetEventSet()->subscribeEvent(&Presses::OnCommand, &presses));
  struct Case {
    const char* name;
    SOUI::SWindow* focus;
    bool hidden;
    WPARAM key;
    std::vector<std::string> pressed;
  };
  const Case cases[] = {
      {"Space on the focused button", again, false, VK_SPACE, {"again"}},
      {"Enter on the focused button", again, false, VK_RETURN, {"again"}},
      {"Enter in an edit", first, false, VK_RETURN, {"ok"}},
      {"Space in an edit", first, false, VK_SPACE, {}},
      {"Space on a focused button hidden since", again, true, VK_SPACE, {}},
      {"Enter on a focused button hidden since", again, true, VK_RETURN, {"ok"}},
      {"Space on the focused check box", remember, false, VK_SPACE, {"remember"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    presses.names.clear();
    again->SetVisible(TRUE);
    host.SetFocus(c.focus);
    again->SetVisible(c.hidden ? FALSE : TRUE);
    PressKey(host, c.key);
    EXPECT_EQ(presses.names, c.pressed);
  }
  EXPECT_TRUE(remember->IsChecked());
}

TEST_F(Input, AFocusedButtonShowsItsMarkOnceTheKeyboardMovedTheFocus) {
  CRect again = host.FindChildByName(u"again")->GetWindowRect();
  testsupport::TempFolder shots;
  // Light pixels along the row where the mark runs inside the button's top edge.
  auto markPixels = [&] {
    std::string path = shots.Path() + "/form.png", error;
    EXPECT_TRUE(SOUI::PaintWindowToPng(host, path, error)) << error;
    uitest::Image shot = uitest::ReadPng(path);
    int light = 0;
    for (LONG x = again.left + 6; x < again.right - 6; ++x)
      if (shot.At(x, again.top + 3)[0] > 150) ++light;
    return light;
  };
  // A press gives the button the focus, but a window used with the mouse shows no mark.
  ClickAt(again.CenterPoint().x, again.CenterPoint().y);
  EXPECT_EQ(host.GetFocus(), host.FindChildByName(u"again"));
  EXPECT_EQ(markPixels(), 0);
  PressKey(host, VK_TAB);
  PressKey(host, VK_TAB, true);
  EXPECT_GT(markPixels(), again.Width() / 2);
  // The check box's mark goes round its text, clear of the square it draws at its left: it does
  // not run down the column just inside the box's edge.
  CRect check = host.FindChildByName(u"remember")->GetWindowRect();
  PressKey(host, VK_TAB);
  std::string path = shots.Path() + "/check.png", error;
  ASSERT_TRUE(SOUI::PaintWindowToPng(host, path, error)) << error;
  uitest::Image shot = uitest::ReadPng(path);
  int besideText = 0, insideEdge = 0;
  for (LONG y = check.top; y < check.bottom; ++y) {
    if (shot.At(check.left + 16, y)[0] > 150) ++besideText;
    if (shot.At(check.left + 3, y)[0] > 150) ++insideEdge;
  }
  EXPECT_GT(besideText, 10);
  EXPECT_LE(insideEdge, 2);  // where the square's own top and bottom edges cross it
  // The edits show their caret, not a mark.
  PressKey(host, VK_TAB);
  EXPECT_EQ(markPixels(), 0);
}

// Presses a key as soon as the dialog is up.
class KeyedDialog : public SOUI::SHostDialog {
 public:
  KeyedDialog(const char16_t* layout, WPARAM key) : SHostDialog(layout), key_(key) {}
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    if (message == WM_INITDIALOG) PostMessage(WM_KEYDOWN, key_, 0);
    return SHostDialog::ProcessWindowMessage(window, message, wParam, lParam, result);
  }

 private:
  WPARAM key_;
};

TEST_F(Input, EnterClicksTheDefaultButtonAndEscapeCancels) {
  struct Case {
    const char* name;
    const char16_t* layout;
    WPARAM key;
    INT_PTR code;
  };
  const Case cases[] = {{"Enter with an OK button", u"LAYOUT:form", VK_RETURN, IDOK},
                        {"Escape", u"LAYOUT:form", VK_ESCAPE, IDCANCEL},
                        {"Escape without a cancel button either", u"LAYOUT:XML_Loading", VK_ESCAPE, IDCANCEL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyedDialog dialog(c.layout, c.key);
    EXPECT_EQ(dialog.DoModal(nullptr), c.code);
  }
}

TEST_F(Input, ThePressesThatMoveTheWindowAreOnTheCaptionAndOverNoControl) {
  SOUI::SHostWnd loading(u"LAYOUT:XML_Loading");
  ASSERT_TRUE(loading.Create());
  CRect close = loading.FindChildByName(u"btn_close")->GetWindowRect();
  struct Case {
    const char* name;
    SOUI::SHostWnd* window;
    CPoint point;
    bool moves;
  };
  const Case cases[] = {
      {"the layout's caption, over a text", &host, CPoint(20, 20), true},
      {"the layout's caption, over a button", &host, CPoint(310, 20), false},
      {"the layout's caption, over the root", &host, CPoint(250, 35), true},
      {"below the layout's caption", &host, CPoint(250, 45), false},
      {"the top band of a layout without one, over its title", &loading, CPoint(20, 10), true},
      {"the top band, over the close button", &loading, close.CenterPoint(), false},
      {"below the top band", &loading, CPoint(20, 100), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.window->IsCaptionAt(c.point), c.moves);
  }
}

const char kLists[] = R"(<SOUI size="400,300">
  <root>
    <listview name="long" pos="0,0,@200,@300"><template itemHeight="30"><text name="label"/></template></listview>
    <listview name="short" pos="200,0,@200,@300"><template itemHeight="30"><text name="label"/></template></listview>
  </root>
</SOUI>)";

TEST_F(Input, TheWheelAndTheScrollBarScrollALongListAndNothingElse) {
  kit.Add("LAYOUT", "lists", kLists);
  kit.Publish();
  SOUI::SHostWnd lists(u"LAYOUT:lists");
  ASSERT_TRUE(lists.Create(nullptr, 100, 100));
  auto* longList = lists.FindChildByName2<SOUI::SListView>(u"long");
  auto* shortList = lists.FindChildByName2<SOUI::SListView>(u"short");
  std::vector<std::u16string> fifty(50, u"游戏"), three(3, u"游戏");
  SOUI::CAutoRefPtr<uitest::TextAdapter> many, few;
  many.Attach(new uitest::TextAdapter(fifty));
  few.Attach(new uitest::TextAdapter(three));
  longList->SetAdapter(many);
  shortList->SetAdapter(few);
  lists.UpdateLayout();
  // The wheel's point is on the screen: the window's place plus the point inside it.
  auto wheel = [&](LONG x, LONG y, short delta) {
    lists.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)), MAKELPARAM(100 + x, 100 + y));
  };
  wheel(50, 50, -WHEEL_DELTA);
  EXPECT_EQ(longList->GetScrollPos(), 90);  // three rows a notch
  wheel(50, 50, WHEEL_DELTA * 2);
  EXPECT_EQ(longList->GetScrollPos(), 0);  // not above the first
  wheel(250, 50, -WHEEL_DELTA);
  EXPECT_EQ(shortList->GetScrollPos(), 0);  // everything fits

  // 1500 pixels of items in 300: a thumb of 60 at the top; dragged 120 pixels down it travels
  // half its 240, so the list scrolls half of its 1200.
  CPoint thumb(196, 30);
  lists.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(thumb.x, thumb.y));
  lists.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(thumb.x, thumb.y));
  lists.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(thumb.x, thumb.y + 120));
  lists.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(thumb.x, thumb.y + 120));
  EXPECT_EQ(longList->GetScrollPos(), 600);
  EXPECT_EQ(longList->GetSel(), -1);  // the bar's press chose no item
  // A press on the track below the thumb turns a page.
  lists.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(196, 290));
  lists.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(196, 290));
  EXPECT_EQ(longList->GetScrollPos(), 900);

  // The bar is painted over the long list's right edge, and the short list has none.
  testsupport::TempFolder folder;
  std::string shot = folder / "lists.png", error;
  ASSERT_TRUE(SOUI::PaintWindowToPng(lists, shot, error)) << error;
  uitest::Image image = uitest::ReadPng(shot);
  ASSERT_EQ(image.width, 400);
  int thumbTop = 240 * 900 / 1200;  // of the 240 pixels the thumb travels
  EXPECT_GT(image.At(196, thumbTop + 30)[3], 0x40);
  EXPECT_EQ(image.At(396, 150)[3], 0);
}

}  // namespace
