// The WeChat login in-process, with the web-engine stand-in: the page it loads, which calls of
// "onlogin" it accepts (its own view, a page of the API host), and an answer stored whole or
// not at all.
#include <cstdlib>

#include <gtest/gtest.h>

#include "Cwxlogin.h"
#include "SessionSettings.h"
#include "dialog_test_support.h"
#include "soui/SWkeWebkit.h"

namespace {

const char kApiBase[] = "http://api.test:8080/";

std::string Answer(const std::string& ret, const std::string& id = "\"u42\"", const std::string& webyoux = ",\"webyoux\":\"https://y\"") {
  return R"({"ret":)" + ret + R"(,"data":{"jwt":"token-1","id":)" + id +
         R"(,"expiretime":"2027-01-01","wx":{"nickname":"微信用户","headimgurl":"https://img.test/a.png"},)"
         R"("websoft":{"webhome":"https://h","webbuy":"https://b","vwebbuy":"https://vb","webkflink":"https://k","webwx":"https://w")" +
         webyoux + "}}}";
}

class WxLoginDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PARVO_API_BASE_URL", kApiBase, 1);
    engine = LoadLibraryW(u"" PARVO_DIST_DIR "/node_v8_4_8.dll");
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(SOUI::SWkeApi::Get().Bind(engine).empty());
    ASSERT_NE(SOUI::SWkeApi::Get().wkeRunPageFunction, nullptr);
    WebLinks links;
    links.webpclink = u"https://home.test/";
    dialogs.app->SetWebLinks(links);
  }
  void TearDown() override {
    SOUI::SWkeApi::Get().Bind(nullptr);
    unsetenv("PARVO_API_BASE_URL");
  }
  wkeWebView DialogView() { return dialog.FindChildByName2<SOUI::SWkeWebkit>(u"wxbview")->GetWebView(); }
  void Navigate(wkeWebView view, const std::u16string& url) { SOUI::SWkeApi::Get().wkeLoadURLW(view, url.c_str()); }
  bool CallOnLogin(wkeWebView view, const std::string& answer) {
    std::u16string text = SOUI::S_CA2W(answer, CP_UTF8);
    const WCHAR* args[] = {text.c_str()};
    return SOUI::SWkeApi::Get().wkeRunPageFunction(view, "onlogin", args, 1, nullptr) != FALSE;
  }
  void ExpectNothingStored(const char* what) {
    EXPECT_FALSE(dialogs.app->IsLoggedIn()) << what;
    EXPECT_EQ(GetToken(), "") << what;
    EXPECT_EQ(GetUserName(), "") << what;
    EXPECT_EQ(dialogs.app->GetWebLinks().webhome, u"") << what;
  }

  uitest::DialogFixture dialogs;
  HMODULE engine = nullptr;
  Cwxlogin dialog;
};

TEST_F(WxLoginDialog, ItShowsTheApiHostsLoginPageAndACompleteAnswerSignsIn) {
  bool open = true;
  INT_PTR result = dialogs.RunModal(dialog,
                                    {[&] {
                                       EXPECT_EQ(Cwxlogin::OpenDialog(), &dialog);
                                       EXPECT_EQ(SOUI::S_CW2A(SOUI::SWkeApi::Get().wkeGetURLW(DialogView()), CP_UTF8),
                                                 std::string(kApiBase) + "wxlogin.php");
                                       EXPECT_TRUE(CallOnLogin(DialogView(), Answer("200")));
                                     }},
                                    &open);
  EXPECT_FALSE(open);
  EXPECT_EQ(result, IDOK);
  EXPECT_TRUE(dialogs.app->IsLoggedIn());
  EXPECT_EQ(GetToken(), "token-1");
  EXPECT_EQ(GetUserId(), "u42");
  EXPECT_EQ(GetUserName(), "微信用户");
  EXPECT_EQ(GetWxLogo(), "https://img.test/a.png");
  EXPECT_EQ(GetExpireTime(), "2027-01-01");
  WebLinks links = dialogs.app->GetWebLinks();
  EXPECT_EQ(links.webhome, u"https://h");
  EXPECT_EQ(links.webbuy, u"https://b");
  EXPECT_EQ(links.vwebbuy, u"https://vb");
  EXPECT_EQ(links.webkflink, u"https://k");
  EXPECT_EQ(links.webwx, u"https://w");
  EXPECT_EQ(links.webyoux, u"https://y");
  EXPECT_EQ(links.webpclink, u"https://home.test/");
}

TEST_F(WxLoginDialog, AnAnswerThatIsNoCompleteSignInStoresNothingAndKeepsTheDialog) {
  struct Case {
    const char* what;
    std::string answer;
  };
  const Case cases[] = {
      {"ret as text", Answer("\"200\"")},
      {"ret with a fraction", Answer("200.5")},
      {"ret written as a real", Answer("200.0")},
      {"another ret", Answer("201")},
      {"id as a number", Answer("200", "42")},
      {"a web link missing", Answer("200", "\"u42\"", "")},
      {"no JSON", "{\"ret\":200,"},
      {"no data", R"({"ret":200})"},
  };
  for (const Case& c : cases) {
    Cwxlogin wx;
    bool open = false;
    dialogs.RunModal(wx,
                     {[&] {
                       wkeWebView view = wx.FindChildByName2<SOUI::SWkeWebkit>(u"wxbview")->GetWebView();
                       EXPECT_TRUE(CallOnLogin(view, c.answer));
                     }},
                     &open);
    EXPECT_TRUE(open) << c.what;
    ExpectNothingStored(c.what);
  }
}

TEST_F(WxLoginDialog, OnlyTheDialogsOwnViewOnAPageOfTheApiHostMaySignIn) {
  struct Case {
    const char* what;
    std::u16string page;  // where the dialog's view has gone; empty: the login page itself
    bool otherView;
    bool accepted;
  };
  const Case cases[] = {
      {"another view on the login page", u"", true, false},
      {"another origin", u"http://evil.test/wxlogin.php", false, false},
      {"another port", u"http://api.test:8081/wxlogin.php", false, false},
      {"another scheme", u"https://api.test:8080/wxlogin.php", false, false},
      {"credentials naming the host", u"http://api.test:8080@evil.test/wxlogin.php", false, false},
      {"the WeChat redirect back to the API host", u"http://API.test:8080/wx/callback?code=1", false, true},
  };
  SOUI::SWkeWebkit stranger;
  for (const Case& c : cases) {
    Cwxlogin wx;
    bool open = false;
    dialogs.RunModal(wx,
                     {[&] {
                       wkeWebView own = wx.FindChildByName2<SOUI::SWkeWebkit>(u"wxbview")->GetWebView();
                       wkeWebView caller = own;
                       if (c.otherView) {
                         caller = stranger.GetWebView();
                         Navigate(caller, SOUI::S_CA2W(std::string(kApiBase) + "wxlogin.php", CP_UTF8));
                       }
                       if (!c.page.empty()) Navigate(own, c.page);
                       EXPECT_TRUE(CallOnLogin(caller, Answer("200")));
                     }},
                     &open);
    EXPECT_EQ(open, !c.accepted) << c.what;
    EXPECT_EQ(dialogs.app->IsLoggedIn(), c.accepted) << c.what;
    if (!c.accepted) ExpectNothingStored(c.what);
  }
}

TEST_F(WxLoginDialog, AfterTheDialogIsGoneNoPageCanSignIn) {
  SOUI::SWkeWebkit page;
  {
    Cwxlogin wx;
    wx.MakeOpenDialog();
    dialogs.RunModal(wx, {});
    page.GetWebView();
    Navigate(page.GetWebView(), SOUI::S_CA2W(std::string(kApiBase) + "wxlogin.php", CP_UTF8));
  }
  // The fixture's own dialog was made first: only the newest one is the open dialog.
  EXPECT_EQ(Cwxlogin::OpenDialog(), nullptr);
  EXPECT_TRUE(CallOnLogin(page.GetWebView(), Answer("200")));
  ExpectNothingStored("a call after the dialog closed");
}

}  // namespace
