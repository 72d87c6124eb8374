// The phone login against the backend stand-in, with the real API client: the query of the code
// request as the service receives it, and a login that succeeds or fails there.
#include <cstdlib>

#include <gtest/gtest.h>

#include "CLogin.h"
#include "Curl.h"
#include "automation/Typing.h"
#include "backend_fixture.h"
#include "dialog_test_support.h"
#include "soui/IPopupPresenter.h"
#include "soui/SComboView.h"
#include "soui/SControlClick.h"
#include "soui/SMessageBoxImpl.h"

namespace {

using nlohmann::json;

class LoginAgainstBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(backend.Running());
    setenv("PARVO_API_BASE_URL", backend.BaseUrl().c_str(), 1);
    curl = std::make_unique<Curl>();
    // The first entry's code, 86, is the one the box shows before any choice; index 1 picks 44.
    dialogs.app->SetAreaCodes({{1, u"中国", 86}, {2, u"英国", 44}});
    SOUI::SetPopupPresenter(&boxes);
  }
  void TearDown() override {
    SOUI::SetPopupPresenter(nullptr);
    curl.reset();
    unsetenv("PARVO_API_BASE_URL");
  }
  SOUI::SWindow* Control(const char16_t* name) { return login.FindChildByName(name); }
  void Type(const char16_t* name, const std::u16string& text) {
    EXPECT_TRUE(automation::TypeText(login, Control(name), text));
  }
  void Click(const char16_t* name) { EXPECT_TRUE(SOUI::ClickControl(login, Control(name))); }
  // The target of the next code request the service receives.
  std::string NextCodeRequest(int from) {
    // from is the hit count taken before the click, so the wait only matches hits at that index or
    // later. It therefore cannot return the previous code request again.
    json reply = backend.Control({{"cmd", "wait-hit"}, {"from", from}, {"match", {{"service", "App.Jorvick.getcode"}}}});
    EXPECT_TRUE(reply["ok"].get<bool>()) << reply.dump();
    // On a failed wait an empty string is returned instead of reading a missing hit, which would
    // throw.
    return reply["ok"].get<bool>() ? reply["hit"]["target"].get<std::string>() : std::string();
  }
  int Hits() { return static_cast<int>(backend.Control({{"cmd", "hits"}})["hits"].size()); }

  backend_test::BackendStandin backend;
  uitest::DialogFixture dialogs;
  std::unique_ptr<Curl> curl;
  uitest::BoxRecorder boxes;
  CLogin login;
};

TEST_F(LoginAgainstBackend, TheCodeRequestCarriesTheShownAreaCodeAndTheNumber) {
  std::string first, second;
  dialogs.RunModal(login, {[&] {
                     Type(u"phone_edit", u"13800000000");
                     int from = Hits();
                     Click(u"getcode");
                     first = NextCodeRequest(from);
                     static_cast<SOUI::SComboView*>(Control(u"comboview_are"))->SetCurSel(1);
                     from = Hits();
                     Click(u"getcode");
                     second = NextCodeRequest(from);
                   }});
  // The mobile parameter is area code, colon, number: 86 for the default, then 44 after choosing
  // index 1.
  EXPECT_EQ(first, "/?service=App.Jorvick.getcode&mobile=86:13800000000");
  EXPECT_EQ(second, "/?service=App.Jorvick.getcode&mobile=44:13800000000");
}

TEST_F(LoginAgainstBackend, ALoginTheServiceAcceptsEndsTheDialog) {
  bool open = true;
  // RunModal runs the typing and clicking step, then waits until the predicate holds, here the end
  // of the dialog's modal loop.
  INT_PTR result = dialogs.RunModal(login,
                                    {[&] {
                                      Type(u"phone_edit", u"13800000000");
                                      Type(u"code_edit", u"1234");
                                      Click(u"btn_login");
                                    }},
                                    &open, [&] { return !login.IsModalRunning(); });
  EXPECT_FALSE(open);
  EXPECT_EQ(result, IDOK);
  EXPECT_TRUE(dialogs.app->IsLoggedIn());
  json hit = backend.Control({{"cmd", "wait-hit"}, {"match", {{"service", "App.Jorvick.GamesLogin"}}}});
  EXPECT_EQ(hit["hit"]["target"], "/?service=App.Jorvick.GamesLogin&iphone=13800000000&adminid=171&uuid=1111111111&code=1234&userfrom=1");
}

TEST_F(LoginAgainstBackend, ALoginTheServiceRefusesShowsItsMessageAndKeepsTheDialog) {
  // The two set faults make the login reply carry ret 500 and this message, which the dialog then
  // shows as its box text.
  ASSERT_TRUE(backend
                  .Control({{"cmd", "fault"}, {"service", "App.Jorvick.GamesLogin"}, {"kind", "set"}, {"field", "ret"},
                            {"value", 500}})["ok"]
                  .get<bool>());
  ASSERT_TRUE(backend
                  .Control({{"cmd", "fault"}, {"service", "App.Jorvick.GamesLogin"}, {"kind", "set"}, {"field", "msg"},
                            {"value", "验证码错误"}})["ok"]
                  .get<bool>());
  bool open = false;
  // This run waits for a recorded box instead of the dialog's end, because a refused login leaves
  // the dialog open.
  dialogs.RunModal(login,
                   {[&] {
                     Type(u"phone_edit", u"13800000000");
                     Type(u"code_edit", u"0000");
                     Click(u"btn_login");
                   }},
                   &open, [&] { return !boxes.texts.empty(); });
  EXPECT_TRUE(open);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], u"验证码错误");
  EXPECT_FALSE(dialogs.app->IsLoggedIn());
}

}  // namespace
