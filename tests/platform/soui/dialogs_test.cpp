/*
 * Drives modal dialogs, message boxes and popup menus of the kit as test automation would.
 * ScriptedDialog runs a test's action from inside its own modal loop. Presenter registers itself
 * as the popup presenter for its lifetime, answering boxes by posting to them, which ClickingBox
 * turns into a button click, and answering menus by choosing an item. Layouts come either from a
 * folder skin written by WriteLayoutSkin or from the zipped test skin, whose message-box template
 * UseSkinAndTemplate installs.
 */
#include "kit_fixture.h"
#include "soui/IPopupPresenter.h"
#include "soui/SControlClick.h"
#include "soui/SHostDialog.h"
#include "soui/SMenu.h"
#include "soui/SMessageBoxImpl.h"
#include "soui/SMessageLoop.h"
#include "soui/SResProviderZip.h"
#include "win32/testing.h"

namespace {

using namespace SOUI;
using kittest::KitApp;
using testsupport::TempFolder;

// Ids 1 and 2 are the standard IDOK and IDCANCEL that the ending cases expect as results;
// btn_close has no id, and "other" has id 9, which does not end the dialog.
const char kDialogLayout[] = R"(<button name="btn_close" pos="0,0,@20,@20"/><button name="ok" id="1" pos="30,0,@20,@20"/>
    <button name="cancel" id="2" pos="60,0,@20,@20"/><button name="other" id="9" pos="90,0,@20,@20"/>)";

// Once its loop runs, the dialog does what the test asks of it, as a user or the program would.
class ScriptedDialog : public SHostDialog {
 public:
  explicit ScriptedDialog(std::function<void(ScriptedDialog&)> action)
      : SHostDialog(u"LAYOUT:test"), action_(std::move(action)) {}
  // WM_INITDIALOG posts WM_USER and still goes on to the base, so the action runs later from
  // inside DoModal's loop; WM_USER itself is handled here and never reaches the base.
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    if (message == WM_INITDIALOG) PostMessage(WM_USER);
    if (message == WM_USER) {
      action_(*this);
      return TRUE;
    }
    return SHostDialog::ProcessWindowMessage(window, message, wParam, lParam, result);
  }

 private:
  std::function<void(ScriptedDialog&)> action_;
};

void Click(ScriptedDialog& dialog, const char16_t* name) {
  ASSERT_TRUE(ClickControl(dialog, dialog.FindChildByName(name)));
}

// Each case builds a fresh dialog, and whatever ends it, the window must be gone afterwards.
// btn_close, WM_CLOSE and DestroyWindow all give IDCANCEL, while EndDialog passes its code
// straight through, as 42 shows.
TEST(Dialogs, EndingRules) {
  KitApp app;
  TempFolder folder;
  kittest::WriteLayoutSkin(folder, kDialogLayout);
  app.UseFolder(folder.Path());
  struct Case {
    const char* name;
    std::function<void(ScriptedDialog&)> action;
    INT_PTR result;
  };
  const Case cases[] = {
      {"btn_close", [](ScriptedDialog& d) { Click(d, u"btn_close"); }, IDCANCEL},
      {"command id 1", [](ScriptedDialog& d) { Click(d, u"ok"); }, IDOK},
      {"command id 2", [](ScriptedDialog& d) { Click(d, u"cancel"); }, IDCANCEL},
      {"WM_CLOSE", [](ScriptedDialog& d) { d.SendMessage(WM_CLOSE); }, IDCANCEL},
      {"EndDialog", [](ScriptedDialog& d) { d.EndDialog(42); }, 42},
      {"another command, then EndDialog",
       [](ScriptedDialog& d) {
         Click(d, u"other");
         // The id 9 command must leave the dialog running, so the EndDialog after it decides the
         // result.
         EXPECT_TRUE(d.IsWindow());
         d.EndDialog(IDOK);
       },
       IDOK},
      {"window destroyed", [](ScriptedDialog& d) { d.DestroyWindow(); }, IDCANCEL},
  };
  for (const Case& c : cases) {
    ScriptedDialog dialog(c.action);
    EXPECT_EQ(dialog.DoModal(), c.result) << c.name;
    EXPECT_FALSE(dialog.IsWindow()) << c.name;
  }
}

// The owner's enabled state is read from inside the modal loop, and destroying the owner there
// ends the dialog with IDCANCEL.
TEST(Dialogs, AModalDialogDisablesItsOwnerAndEndsWhenTheOwnerGoes) {
  KitApp app;
  TempFolder folder;
  kittest::WriteLayoutSkin(folder, kDialogLayout);
  app.UseFolder(folder.Path());
  SHostWnd owner(u"LAYOUT:test");
  HWND ownerWindow = owner.Create();
  ASSERT_NE(ownerWindow, nullptr);
  bool ownerWasDisabled = false;
  ScriptedDialog dialog([&](ScriptedDialog&) {
    ownerWasDisabled = !IsWindowEnabled(ownerWindow);
    DestroyWindow(ownerWindow);
  });
  EXPECT_EQ(dialog.DoModal(ownerWindow), IDCANCEL);
  EXPECT_TRUE(ownerWasDisabled);
  EXPECT_FALSE(IsWindow(ownerWindow));
}

// Answers boxes and menus as automation will: by clicking a box's button or choosing an item.
class Presenter : public IPopupPresenter {
 public:
  // Installs itself on construction and removes itself on destruction, so tests that make no
  // Presenter show how popups behave with nobody to present them.
  Presenter() { SetPopupPresenter(this); }
  ~Presenter() { SetPopupPresenter(nullptr); }
  // Every box is recorded as "caption|text". Returning false declines to present it; returning
  // true comes after a post that ClickingBox handles inside its own loop.
  bool PresentMessageBox(SMessageBoxImpl& box) override {
    boxes.push_back(box.GetCaption() + u"|" + box.GetText());
    if (!answerBoxes) return false;
    box.PostMessage(WM_USER + 1);  // answered from the box's loop, as a later command would be
    open = &box;
    return true;
  }
  void OnMessageBoxClosed(SMessageBoxImpl&, int result) override { results.push_back(result); }
  // Records the item count, and with choose at 0 declines, which gives the dismissed result.
  // Otherwise it checks that item 9 of the menu cannot be chosen and that the wanted item can.
  bool PresentMenu(SMenu& menu) override {
    menuItems = menu.GetItems().size();
    if (choose == 0) return false;
    EXPECT_FALSE(menu.Choose(9));  // disabled
    EXPECT_TRUE(menu.Choose(choose));
    return true;
  }
  // Called for each tracking that ends in a choice, whether the item then comes back as a command
  // or as the return value.
  void OnMenuClosed(SMenu&, UINT chosen) override { chosenItems.push_back(chosen); }

  bool answerBoxes = false;
  SMessageBoxImpl* open = nullptr;
  std::vector<std::u16string> boxes;
  std::vector<int> results;
  size_t menuItems = 0;
  // The menu item id to choose, or 0 to decline.
  UINT choose = 0;
  std::vector<UINT> chosenItems;
};

// A box that clicks its second button once its loop runs.
class ClickingBox : public SMessageBoxImpl {
 public:
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    if (message == WM_USER + 1) {
      iconSeen = FindChildByName(u"msgtitle")->GetWindowText();
      // If several buttons match, the last one in this order wins.
      for (const char16_t* name : {u"button1st", u"button2nd", u"button3rd"})
        if (IsEnterButton(FindChildByName(name))) enterButton = name;
      EXPECT_TRUE(ClickControl(*this, FindChildByName(u"button2nd")));
      return TRUE;
    }
    return SMessageBoxImpl::ProcessWindowMessage(window, message, wParam, lParam, result);
  }
  std::u16string iconSeen;
  std::u16string enterButton;  // the one Enter pressed, and marked, while the box was open

 protected:
  // Records the style the box passes when it picks its icon; the test shows this is the whole MB_
  // style given to MessageBox.
  BOOL SelectIcon(UINT type) override {
    selectedWith = type;
    return SMessageBoxImpl::SelectIcon(type);
  }

 public:
  UINT selectedWith = 0;
};

// Declared ahead because UseSkinAndTemplate, defined first, calls it.
CAutoRefPtr<SResProviderZip> TestSkin();

// The test skin with its message-box template in place.
void UseSkinAndTemplate(KitApp& app) {
  // The provider must be added first, because the xml_messagebox layout is read from it; a failing
  // ASSERT ends only this helper.
  app->AddResProvider(TestSkin(), u"");
  pugi::xml_document layout;
  ASSERT_TRUE(app->LoadXmlDocument(layout, u"xml_messagebox", u"LAYOUT"));
  ASSERT_TRUE(SMessageBoxImpl::SetMsgTemplate(layout.child("SOUI")));
}

// A failed Init is reported through EXPECT, so the provider is still returned and later lookups in
// it fail instead.
CAutoRefPtr<SResProviderZip> TestSkin() {
  CAutoRefPtr<SResProviderZip> zip;
  zip.Attach(new SResProviderZip);
  ZIPRES_PARAM param;
  param.ZipFile(nullptr, S_CA2W(TEST_SKIN_ZIP, CP_UTF8));
  EXPECT_TRUE(zip->Init(param));
  return zip;
}

// An empty minSize, a missing minSize, a non-SOUI element and a null node are all rejected; only
// the SOUI element with "200,100" is accepted.
TEST(MessageBoxes, TheTemplateMustBeASouiElementWithAMinimumSize) {
  pugi::xml_document doc;
  doc.load_string(R"(<x><SOUI minSize=""/><SOUI/><other minSize="1,1"/><SOUI minSize="200,100"><root/></SOUI></x>)");
  auto nodes = doc.document_element().children();
  std::vector<pugi::xml_node> list(nodes.begin(), nodes.end());
  EXPECT_FALSE(SMessageBoxImpl::SetMsgTemplate(list[0]));
  EXPECT_FALSE(SMessageBoxImpl::SetMsgTemplate(list[1]));
  EXPECT_FALSE(SMessageBoxImpl::SetMsgTemplate(list[2]));
  EXPECT_FALSE(SMessageBoxImpl::SetMsgTemplate(pugi::xml_node()));
  EXPECT_TRUE(SMessageBoxImpl::SetMsgTemplate(list[3]));
  EXPECT_TRUE(SMessageBoxImpl::HasMsgTemplate());
}

// With no Presenter, each box returns the button that MB_DEFBUTTONn names. MB_YESNO has no third
// button, so MB_DEFBUTTON3 falls back to the first button, IDYES.
TEST(MessageBoxes, WithoutAnyoneToShowThemBoxesTakeTheirDefaultButton) {
  KitApp app;
  UseSkinAndTemplate(app);

  kittest::LogCapture log;
  struct Case {
    UINT type;
    int answer;
  };
  for (Case c : {Case{MB_OK, IDOK}, Case{MB_OKCANCEL, IDOK}, Case{MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
                 Case{MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL}, Case{MB_YESNO | MB_DEFBUTTON3, IDYES}}) {
    SMessageBoxImpl box;
    EXPECT_EQ(box.MessageBox(nullptr, u"正在加速器...", u"提示", c.type), c.answer) << c.type;
    EXPECT_FALSE(box.IsWindow());
  }
  // The kit's log line puts the caption in brackets and the text in quotes, and the line for the
  // system's box below is checked the same way.
  EXPECT_TRUE(log.Contains("message box [提示] \"正在加速器...\" answered with its default button 2"));
  // The system's box is answered the same way.
  EXPECT_EQ(MessageBoxW(nullptr, u"wke api not found", u"jsBindFunction", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
  EXPECT_TRUE(log.Contains("[jsBindFunction] \"wke api not found\""));
}

// ClickingBox clicks button2nd, so MB_OKCANCEL returns IDCANCEL and the presenter is told that
// result. The unused third button is hidden, and Enter falls on button1st unless MB_DEFBUTTON2
// moves it.
TEST(MessageBoxes, APresenterAnswersThroughTheBoxesButtons) {
  KitApp app;
  UseSkinAndTemplate(app);
  Presenter presenter;
  presenter.answerBoxes = true;
  ClickingBox box;
  EXPECT_EQ(box.MessageBox(nullptr, u"更新内容", u"更新提示", MB_OKCANCEL), IDCANCEL);
  // The msgtitle child shows the caption.
  EXPECT_EQ(box.iconSeen, u"更新提示");
  EXPECT_EQ(box.selectedWith, static_cast<UINT>(MB_OKCANCEL));
  EXPECT_EQ(presenter.boxes, std::vector<std::u16string>{u"更新提示|更新内容"});
  EXPECT_EQ(presenter.results, std::vector<int>{IDCANCEL});
  ASSERT_NE(box.FindChildByName(u"button3rd"), nullptr);
  EXPECT_FALSE(box.FindChildByName(u"button3rd")->IsVisible());
  EXPECT_EQ(box.FindChildByName(u"button1st")->GetWindowText(), u"确定");
  EXPECT_EQ(box.enterButton, u"button1st");
  // The style's default button is the one Enter presses.
  ClickingBox second;
  EXPECT_EQ(second.MessageBox(nullptr, u"更新内容", u"更新提示", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
  EXPECT_EQ(second.enterButton, u"button2nd");
}

// The manual clock starts at 1000, and advancing it 10 ms makes the owner's timer due before the
// box opens. The timer therefore fires inside the box's loop and destroys the owner, which ends
// the box with IDCANCEL.
TEST(MessageBoxes, AnOpenBoxEndsWhenItsOwnerIsDestroyed) {
  KitApp app;
  UseSkinAndTemplate(app);
  SHostWnd loading(u"LAYOUT:XML_MAINWND");
  HWND owner = loading.Create();
  ASSERT_NE(owner, nullptr);

  // Nobody answers the box; a timer of the owner destroys it, as the loading window does
  // when its work ends while a box of its is open.
  Presenter presenter;
  presenter.answerBoxes = true;
  win32test::UseManualClock(1000);
  SetTimer(owner, 5, 10, [](HWND window, UINT, UINT_PTR, DWORD) { DestroyWindow(window); });
  win32test::AdvanceClock(10);
  SMessageBoxImpl box;
  EXPECT_EQ(box.MessageBox(owner, u"text", u"caption", MB_OK), IDCANCEL);
  win32test::UseRealClock();
  EXPECT_FALSE(IsWindow(owner));
  EXPECT_FALSE(box.IsWindow());
}

// Owner records the wParam of each WM_COMMAND before the base handles it.
TEST(Menus, AChosenItemArrivesAsACommandOfTheOwner) {
  KitApp app;
  app->AddResProvider(TestSkin(), u"");
  class Owner : public SHostWnd {
   public:
    Owner() : SHostWnd(u"LAYOUT:XML_MAINWND") {}
    BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
      if (message == WM_COMMAND) commands.push_back(wParam);
      return SHostWnd::ProcessWindowMessage(window, message, wParam, lParam, result);
    }
    std::vector<WPARAM> commands;
  } owner;
  HWND window = owner.Create();
  SMenu menu;
  ASSERT_TRUE(menu.LoadMenu(u"SMENU:menu_game"));
  ASSERT_EQ(menu.GetItems().size(), 3u);
  EXPECT_EQ(menu.GetItems()[0].text, u"退出登录");

  // No Presenter exists yet, so the menu is dismissed and 0 comes back.
  EXPECT_EQ(menu.TrackPopupMenu(0, 10, 20, window), 0u);  // nobody to choose: dismissed
  Presenter presenter;
  presenter.choose = 6;
  // Without TPM_RETURNCMD the return value is only nonzero, and the choice reaches the owner as a
  // posted command that arrives once pending messages run.
  EXPECT_NE(menu.TrackPopupMenu(0, 10, 20, window), 0u);
  EXPECT_EQ(menu.GetPosition().y, 20);
  SMessageLoop::ForCurrentThread().RunPending();
  EXPECT_EQ(owner.commands, std::vector<WPARAM>{MAKEWPARAM(6, 0)});
  // With TPM_RETURNCMD the id is returned and no command reaches the owner, as the unchanged count
  // shows.
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 0, 0, window), 6u);
  EXPECT_EQ(owner.commands.size(), 1u);
  EXPECT_EQ(presenter.chosenItems, (std::vector<UINT>{6, 6}));
}

}  // namespace
