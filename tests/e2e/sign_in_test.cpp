// Signing in through the real program against the backend stand-in: the phone login with its
// code request as the service receives it, the countdown on the test clock, a refused and an
// accepted sign-in; the WeChat dialog, whose page answer signs in only when its own view calls.

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "MainWindowFixture.h"

namespace {

using nlohmann::json;
using testsupport::ReadFile;

const char kLogin[] = "XML_login";
const char kWx[] = "xml_wx";
const char kSignedOut[] = "登陆/注册";

// The position of the country in the area-code list, which the demo catalogue fills.
int AreaCodeIndex(const std::string& country) {
  json data = json::parse(std::ifstream(PARVO_SOURCE_DIR "/standins/service/data/catalogue.json"));
  for (size_t i = 0; i < data["code"].size(); ++i)
    if (data["code"][i]["country"] == country) return static_cast<int>(i);
  return -1;
}

class SignIn : public e2e::MainWindowFixture {
 protected:
  bool OpenPhoneLogin(const std::vector<std::string>& environment = {}) {
    return Open(environment) && Click("login")["ok"].get<bool>() && program->WaitForWindow(kLogin).is_object();
  }
  int Hits() { return static_cast<int>(backend->Control({{"cmd", "hits"}})["hits"].size()); }
  // The target of the first request of the service from hit index `from`, as received.
  std::string NextTarget(const std::string& service, int from) {
    json reply = backend->Control({{"cmd", "wait-hit"}, {"from", from}, {"match", {{"service", service}}}, {"timeout", 20000}});
    return reply.value("ok", false) ? reply["hit"]["target"].get<std::string>() : "(none)";
  }
  std::string Settings() { return ReadFile(folder->Path() + "/sys.ini"); }
  bool Stored(const std::string& key, const std::string& value) {
    return Settings().find("\r\n" + key + "=" + value + "\r\n") != std::string::npos;
  }
  // The answer the service's WeChat page hands to its "onlogin", as the page carries it.
  std::string WxPageAnswer() {
    std::string page = backend_test::Fetch(backend->BaseUrl() + "wxlogin.php").body;
    const std::string open = "<script type=\"application/json\" id=\"onlogin-answer\">";
    size_t start = page.find(open);
    if (start == std::string::npos) return "";
    start += open.size();
    return page.substr(start, page.find("</script>", start) - start);
  }
  json PageCall(const std::string& window, const std::string& view, const std::string& function,
                const std::string& argument) {
    return program->Request(
        {{"cmd", "page-call"}, {"window", window}, {"name", view}, {"function", function}, {"args", {argument}}});
  }
};

TEST_F(SignIn, TheCodeRequestCarriesTheChosenAreaCodeAndTheLinkCountsDownOnTheTestClock) {
  RUN_IN_OWN_NAMESPACES();
  Prepare();
  ASSERT_TRUE(OpenPhoneLogin({"PARVO_TEST_CLOCK=1"}));
  ASSERT_TRUE(TypeIn(kLogin, "phone_edit", "13800000000")["ok"].get<bool>());
  int britain = AreaCodeIndex("英国");
  ASSERT_GE(britain, 0);
  ASSERT_TRUE(program->Request({{"cmd", "select"}, {"window", kLogin}, {"name", "comboview_are"}, {"index", britain}})["ok"]
                  .get<bool>());
  int from = Hits();
  ASSERT_TRUE(ClickIn(kLogin, "getcode")["ok"].get<bool>());
  EXPECT_EQ(NextTarget("App.Jorvick.getcode", from), "/?service=App.Jorvick.getcode&mobile=44:13800000000");

  // The link counts from the first tick, a second after the request, and offers to resend a
  // second after "1 s".
  auto link = [&] { return ControlIn(kLogin, "getcode"); };
  Advance(999);
  EXPECT_EQ(link()["text"], "获取验证码");
  EXPECT_TRUE(link()["enabled"].get<bool>());
  Advance(1);
  EXPECT_EQ(link()["text"], "60 s");
  EXPECT_FALSE(link()["enabled"].get<bool>());
  for (int second = 59; second >= 1; --second) Advance(1000);
  EXPECT_EQ(link()["text"], "1 s");
  EXPECT_FALSE(link()["enabled"].get<bool>());
  Advance(1000);
  EXPECT_EQ(link()["text"], "重新发送");
  EXPECT_TRUE(link()["enabled"].get<bool>());
  Advance(5000);
  EXPECT_EQ(link()["text"], "重新发送");

  // Resending asks again; no other code request went out meanwhile.
  from = Hits();
  ASSERT_TRUE(ClickIn(kLogin, "getcode")["ok"].get<bool>());
  EXPECT_EQ(NextTarget("App.Jorvick.getcode", from), "/?service=App.Jorvick.getcode&mobile=44:13800000000");
  json hits = backend->Control({{"cmd", "hits"}})["hits"];
  int codeRequests = 0;
  for (const json& hit : hits) codeRequests += hit.value("service", "") == "App.Jorvick.getcode";
  EXPECT_EQ(codeRequests, 2);
}

TEST_F(SignIn, ARefusedSignInShowsTheServicesMessageAndTheNextOneSignsIn) {
  RUN_IN_OWN_NAMESPACES();
  Prepare();
  for (const json& change : {json{{"field", "ret"}, {"value", 500}}, json{{"field", "msg"}, {"value", "验证码错误"}}}) {
    json fault = {{"cmd", "fault"}, {"service", "App.Jorvick.GamesLogin"}, {"kind", "set"}, {"count", 1}};
    fault.update(change);
    ASSERT_TRUE(backend->Control(fault)["ok"].get<bool>());
  }
  ASSERT_TRUE(OpenPhoneLogin());
  ASSERT_TRUE(TypeIn(kLogin, "phone_edit", "13800000000")["ok"].get<bool>());
  ASSERT_TRUE(TypeIn(kLogin, "code_edit", "0000")["ok"].get<bool>());
  ASSERT_TRUE(ClickIn(kLogin, "btn_login")["ok"].get<bool>());
  json box = program->AnswerBox("提示");
  ASSERT_TRUE(box.is_object());
  EXPECT_EQ(box["text"], "验证码错误");
  EXPECT_TRUE(program->WaitForWindow(kLogin).is_object());
  // The failure ends the busy look under the sign-in button.
  json status = program->Request({{"cmd", "get"}, {"window", kLogin}, {"name", "onlogin"}})["control"];
  EXPECT_EQ(status["text"], "");
  EXPECT_EQ(status["enabled"], true);
  EXPECT_EQ(SignInText(), kSignedOut);
  EXPECT_FALSE(Stored("userid", "10086")) << Settings();

  int from = Hits();
  ASSERT_TRUE(TypeIn(kLogin, "code_edit", "\b\b\b\b1234")["ok"].get<bool>());
  ASSERT_TRUE(ClickIn(kLogin, "btn_login")["ok"].get<bool>());
  ASSERT_TRUE(program->WaitForWindowGone(kLogin));
  EXPECT_EQ(NextTarget("App.Jorvick.GamesLogin", from),
            "/?service=App.Jorvick.GamesLogin&iphone=13800000000&adminid=171&uuid=1111111111&code=1234&userfrom=1");
  EXPECT_EQ(SignInText(), "13800000000");
  EXPECT_EQ(Control("dqtishi")["text"], "2027-12-31 23:59:59");
  EXPECT_FALSE(Control("wxlogin")["visible"].get<bool>());
  EXPECT_TRUE(Stored("token", "demo-jwt-4c1d2e")) << Settings();
  EXPECT_TRUE(Stored("userid", "10086")) << Settings();
}

TEST_F(SignIn, TheWeChatAnswerSignsInOnlyFromTheDialogsOwnView) {
  RUN_IN_OWN_NAMESPACES();
  Prepare();
  const std::string answer = WxPageAnswer();
  ASSERT_FALSE(answer.empty());
  ASSERT_TRUE(Open());
  ASSERT_TRUE(Click("wxlogin")["ok"].get<bool>());
  ASSERT_TRUE(program->WaitForWindow(kWx).is_object());
  EXPECT_EQ(ControlIn(kWx, "wxbview")["attributes"]["url"], backend->BaseUrl() + "wxlogin.php");

  // The binding is the engine's: the main window's views reach it too, and are not heard.
  struct Caller {
    const char* what;
    const char* window;
    const char* view;
  };
  for (const Caller& caller : {Caller{"the home page", "XML_MAINWND", "web_home"},
                               Caller{"the recharge page", "XML_MAINWND", "web_cz"}}) {
    SCOPED_TRACE(caller.what);
    ASSERT_TRUE(PageCall(caller.window, caller.view, "onlogin", answer)["ok"].get<bool>());
    EXPECT_TRUE(program->WaitForWindow(kWx).is_object());
    EXPECT_EQ(SignInText(), kSignedOut);
    EXPECT_FALSE(Stored("token", "demo-jwt-4c1d2e")) << Settings();
  }

  ASSERT_TRUE(PageCall(kWx, "wxbview", "onlogin", answer)["ok"].get<bool>());
  ASSERT_TRUE(program->WaitForWindowGone(kWx));
  EXPECT_EQ(SignInText(), "演示用户");
  EXPECT_TRUE(Stored("token", "demo-jwt-4c1d2e")) << Settings();
  EXPECT_TRUE(Stored("userid", "10086")) << Settings();
  EXPECT_TRUE(Stored("wx_logo", backend->BaseUrl() + "avatar/wxlogo.png")) << Settings();
  // Signed in: the avatar is asked for.
  EXPECT_TRUE(backend->Control({{"cmd", "wait-hit"}, {"match", {{"path", "/avatar/wxlogo.png"}}}, {"timeout", 20000}})["ok"]
                  .get<bool>());
}

}  // namespace
