// The phone login in-process: the cues of empty fields, the countdown's texts on the test clock,
// the area-code list and the combo box's number, the two check boxes, and the login results.
#include <gtest/gtest.h>

#include "CLogin.h"
#include "Cwxlogin.h"
#include "EventGameLoginFinish.h"
#include "SessionSettings.h"
#include "automation/Typing.h"
#include "dialog_test_support.h"
#include "soui/IPopupPresenter.h"
#include "soui/SComboView.h"
#include "soui/SControlClick.h"
#include "soui/SMessageBoxImpl.h"
#include "soui/SMessageLoop.h"
#include "win32/testing.h"

namespace {

// Each test runs CLogin modally and does its work in RunModal's steps; three area codes are loaded
// and boxes go to the recorder. TearDown returns to the real clock, so a manual clock set by one
// test cannot leak into the next.
class LoginDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    SOUI::SetPopupPresenter(&boxes);
    dialogs.app->SetAreaCodes({{1, u"中国", 86}, {2, u"英国", 44}, {3, u"美国", 1}});
  }
  void TearDown() override {
    SOUI::SetPopupPresenter(nullptr);
    win32test::UseRealClock();
  }
  SOUI::SWindow* Control(const char16_t* name) {
    SOUI::SWindow* control = login.FindChildByName(name);
    EXPECT_NE(control, nullptr) << SOUI::S_CW2A(name, CP_UTF8);
    return control;
  }
  std::u16string Text(const char16_t* name) { return Control(name)->GetWindowText(); }
  void Click(const char16_t* name) { EXPECT_TRUE(SOUI::ClickControl(login, Control(name))); }
  // Moves the test clock and fires the timers then due.
  void Advance(ULONGLONG ms) {
    win32test::AdvanceClock(ms);
    // Moving the clock alone fires nothing. Running the thread's pending messages lets the timers
    // now due run before the test reads the texts.
    SOUI::SMessageLoop::ForCurrentThread().RunPending();
  }
  void FireLoginFinish(int code, const std::string& message) {
    auto* event = new EventGameLoginFinish;
    event->code = code;
    event->message = message;
    // The event is fired synchronously, so the dialog has already handled it when it is let go
    // with Release.
    dialogs.center->FireEventSync(event);
    event->Release();
  }

  uitest::DialogFixture dialogs;
  uitest::BoxRecorder boxes;
  CLogin login;
};

TEST_F(LoginDialog, EmptyFieldsShowTheirRedCueAndSendNothing) {
  bool open = false;
  dialogs.RunModal(login,
                   {[&] {
                      // With no number typed, getcode sets the red cue on the phone edit instead
                      // of sending a request.
                      Click(u"getcode");
                      EXPECT_EQ(Control(u"phone_edit")->GetAttribute(u"cueText"), u"手机号不能为空");
                      EXPECT_EQ(Control(u"phone_edit")->GetAttribute(u"cueColor"), u"#DF3A3A");
                      // No countdown started.
                      win32test::UseManualClock(1000);
                      // The manual clock starts only after the click. Moving it 2000 ms still
                      // leaves the original button text and a full count of 60, which shows no
                      // countdown began.
                      Advance(2000);
                      EXPECT_EQ(Text(u"getcode"), u"获取验证码");
                      EXPECT_EQ(login.Countdown(), 60);

                      automation::TypeText(login, Control(u"phone_edit"), u"13800000000");
                      // With a number but no code, the login click cues the code edit. onlogin
                      // stays enabled, so the busy state never started.
                      Click(u"btn_login");
                      EXPECT_EQ(Control(u"code_edit")->GetAttribute(u"cueText"), u"验证码不能为空");
                      EXPECT_EQ(Control(u"code_edit")->GetAttribute(u"cueColor"), u"#DF3A3A");
                      EXPECT_EQ(Control(u"onlogin")->IsDisabled(), FALSE);
                    }},
                   &open);
  EXPECT_TRUE(open);
}

TEST_F(LoginDialog, TheCountdownShowsEachSecondThenOffersToResend) {
  win32test::UseManualClock(1000);
  dialogs.RunModal(login, {[&] {
                     automation::TypeText(login, Control(u"phone_edit"), u"13800000000");
                     Click(u"getcode");
                     // Still enabled until the first tick.
                     EXPECT_EQ(Control(u"getcode")->IsDisabled(), FALSE);
                     // The timeline on the manual clock runs as follows. For 999 ms after the
                     // click nothing changes. The 1000th ms is the first tick: it shows "60 s" and
                     // disables the button. 59 more ticks reach "1 s", with Countdown() at 0. The
                     // next tick re-enables the button with the resend text and resets Countdown()
                     // to 60.
                     Advance(999);
                     EXPECT_EQ(Text(u"getcode"), u"获取验证码");
                     Advance(1);
                     EXPECT_EQ(Text(u"getcode"), u"60 s");
                     EXPECT_NE(Control(u"getcode")->IsDisabled(), FALSE);
                     for (int i = 0; i < 59; ++i) Advance(1000);
                     EXPECT_EQ(Text(u"getcode"), u"1 s");
                     EXPECT_EQ(login.Countdown(), 0);
                     Advance(1000);
                     EXPECT_EQ(Text(u"getcode"), u"重新发送");
                     EXPECT_EQ(Control(u"getcode")->IsDisabled(), FALSE);
                     EXPECT_EQ(login.Countdown(), 60);
                     // The timer is gone: the text stays.
                     Advance(5000);
                     EXPECT_EQ(Text(u"getcode"), u"重新发送");
                   }});
}

TEST_F(LoginDialog, TheListShowsCountriesAndTheBoxTheChosenCode) {
  dialogs.RunModal(login, {[&] {
                     auto* combo = static_cast<SOUI::SComboView*>(Control(u"comboview_are"));
                     // Before any choice, the box shows the first entry's code, 86, while
                     // GetCurSel is still -1.
                     EXPECT_EQ(combo->GetWindowText(), u"86");
                     EXPECT_EQ(combo->GetCurSel(), -1);
                     EXPECT_EQ(login.AreaCode(), 86);
                     combo->DropDown();
                     login.UpdateLayout();
                     SOUI::SListView* list = combo->GetListView();
                     ASSERT_EQ(list->GetAdapter()->GetItemCount(), 3);
                     SOUI::SItemPanel* second = list->GetItemPanel(1);
                     ASSERT_NE(second, nullptr);
                     SOUI::SWindow* country = second->FindChildByName(u"arecode");
                     ASSERT_NE(country, nullptr);
                     EXPECT_EQ(country->GetWindowText(), u"英国");
                     // The row's id is its list position, 1, not the entry's own first field,
                     // which is 2 for this country.
                     EXPECT_EQ(country->GetID(), 1);

                     combo->SetCurSel(1);
                     EXPECT_EQ(combo->GetWindowText(), u"44");
                     EXPECT_EQ(login.AreaCode(), 44);
                     // Once chosen, the list never goes back to no selection.
                     EXPECT_FALSE(list->SetSel(-1));
                     EXPECT_EQ(combo->GetCurSel(), 1);
                     combo->SetCurSel(2);
                     // Index 2 is the third entry, whose code is 1.
                     EXPECT_EQ(combo->GetWindowText(), u"1");
                   }});
}

TEST_F(LoginDialog, AutomaticLoginChecksRememberButRememberAloneLeavesIt) {
  dialogs.RunModal(login, {[&] {
                     // Checking rbg alone leaves autologin unchecked. After rbg is unchecked
                     // again, checking autologin checks rbg too, and unchecking autologin unchecks
                     // rbg as well.
                     Click(u"rbg");
                     EXPECT_TRUE(Control(u"rbg")->IsChecked());
                     EXPECT_FALSE(Control(u"autologin")->IsChecked());
                     Click(u"rbg");
                     Click(u"autologin");
                     EXPECT_TRUE(Control(u"rbg")->IsChecked());
                     Click(u"autologin");
                     EXPECT_FALSE(Control(u"rbg")->IsChecked());
                   }});
}

TEST_F(LoginDialog, ALoginStoresTheCheckedChoicesAndShowsItIsBusy) {
  dialogs.RunModal(login, {[&] {
                     automation::TypeText(login, Control(u"phone_edit"), u"13800000000");
                     automation::TypeText(login, Control(u"code_edit"), u"1234");
                     Click(u"autologin");
                     Click(u"btn_login");
                     // The login click stores the typed number as the user name and the auto-login
                     // choice before any reply arrives. It also shows the busy text with onlogin
                     // disabled.
                     EXPECT_EQ(GetUserName(), "13800000000");
                     EXPECT_TRUE(dialogs.app->IsAutoLogin());
                     EXPECT_EQ(Text(u"onlogin"), u"正在登陆.....");
                     EXPECT_NE(Control(u"onlogin")->IsDisabled(), FALSE);
                   }});
}

// The layout gives the sign-in button no id: the dialog makes it the one Enter presses, and
// marks it so, while the focus is in an edit.
TEST_F(LoginDialog, EnterAfterTheCodeSignsIn) {
  dialogs.RunModal(login, {[&] {
                     automation::TypeText(login, Control(u"phone_edit"), u"13800000000");
                     automation::TypeText(login, Control(u"code_edit"), u"1234");
                     // Enter is sent to the dialog itself, not to a control; IsEnterButton
                     // confirms btn_login is the button it presses.
                     EXPECT_TRUE(login.IsEnterButton(Control(u"btn_login")));
                     login.SendMessage(WM_KEYDOWN, VK_RETURN, 0);
                     EXPECT_EQ(Text(u"onlogin"), u"正在登陆.....");
                   }});
}

TEST_F(LoginDialog, AFailedLoginShowsTheMessageAndASuccessEndsTheDialog) {
  bool open = false;
  // Each lambda is one step run by the modal loop. The first fires a failure with code -1. The
  // second checks the recorded box's text and caption and that the dialog is still modal, then
  // fires code 200, which ends the dialog with IDOK.
  INT_PTR result = dialogs.RunModal(login,
                                    {[&] { FireLoginFinish(-1, "验证码错误"); },
                                     [&] {
                                       ASSERT_EQ(boxes.texts.size(), 1u);
                                       EXPECT_EQ(boxes.texts[0], u"验证码错误");
                                       EXPECT_EQ(boxes.captions[0], u"提示");
                                       EXPECT_TRUE(login.IsModalRunning());
                                       FireLoginFinish(200, "");
                                     }},
                                    &open);
  EXPECT_FALSE(open);
  EXPECT_EQ(result, IDOK);
}

TEST_F(LoginDialog, AFailedLoginEndsTheBusyLook) {
  dialogs.RunModal(login, {[&] {
                             automation::TypeText(login, Control(u"phone_edit"), u"13800000000");
                             automation::TypeText(login, Control(u"code_edit"), u"1234");
                             Click(u"btn_login");
                             ASSERT_EQ(Text(u"onlogin"), u"正在登陆.....");
                             // After a failure the busy text is cleared and onlogin is enabled
                             // again. This is checked in the next step, once the box has been
                             // recorded.
                             FireLoginFinish(-1, "登录失败，请检查网络");
                           },
                           [&] {
                             ASSERT_EQ(boxes.texts.size(), 1u);
                             EXPECT_EQ(Text(u"onlogin"), u"");
                             EXPECT_EQ(Control(u"onlogin")->IsDisabled(), FALSE);
                             // The next attempt is busy again, and its failure ends that too.
                             Click(u"btn_login");
                             EXPECT_EQ(Text(u"onlogin"), u"正在登陆.....");
                             FireLoginFinish(-1, "验证码错误");
                             EXPECT_EQ(Text(u"onlogin"), u"");
                             EXPECT_EQ(Control(u"onlogin")->IsDisabled(), FALSE);
                           }});
}

TEST_F(LoginDialog, TheWeChatDialogClosedWithoutLoginLeavesThisOneOpen) {
  bool open = false;
  dialogs.RunModal(login,
                   {[&] { Click(u"wxlogin"); },
                    // The WeChat dialog's own loop runs the next step: close it without a login.
                    [&] {
                      // Step two runs inside the nested loop of the dialog that the wxlogin click
                      // opened. Ending that dialog with IDCANCEL hands control back to the login's
                      // loop, where step three finds no open dialog and the login still modal.
                      ASSERT_NE(Cwxlogin::OpenDialog(), nullptr);
                      EXPECT_TRUE(Cwxlogin::OpenDialog()->IsModalRunning());
                      Cwxlogin::OpenDialog()->EndDialog(IDCANCEL);
                    },
                    [&] {
                      EXPECT_EQ(Cwxlogin::OpenDialog(), nullptr);
                      EXPECT_TRUE(login.IsModalRunning());
                    }},
                   &open);
  EXPECT_TRUE(open);
}

}  // namespace
