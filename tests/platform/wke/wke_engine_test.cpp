/*
 * Loads the web engine library from the distribution folder, initializes it and binds SWkeApi to
 * it, then drives SOUI::SWkeWebkit views against it. A native function bound with jsBindFunction
 * is called through wkeRunPageFunction just as a page would call it. A reload raises the engine's
 * load count, and only http and https addresses load, while any other leaves the view blank and
 * logs one line. A last test binds nothing and checks that every entry point is reported missing
 * and that the calls then do nothing. g_calls collects each call of the bound function and is
 * cleared in SetUp.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "soui/SLog.h"
#include "soui/SString.h"
#include "soui/SWkeApi.h"
#include "soui/SWkeWebkit.h"

namespace {

using SOUI::SWkeApi;

const char16_t* EngineLibrary() {
  // Static, so the returned pointer stays valid after the function returns. The path is joined at
  // compile time from PARVO_DIST_DIR.
  static std::u16string path = u"" PARVO_DIST_DIR "/node_v8_4_8.dll";
  return path.c_str();
}

struct PageCall {
  std::u16string argument;
  wkeWebView view;
  int argCount;
};
// Global because OnLogin is a plain function pointer that receives no user data.
std::vector<PageCall> g_calls;

// As the WeChat dialog's native function reads the page's answer.
jsValue OnLogin(jsExecState es) {
  // Records the first argument as text, the calling view and the argument count, so a test can
  // check what the page passed.
  g_calls.push_back(PageCall{jsToStringW(es, jsArg(es, 0)), jsGetWebView(es), jsArgCount(es)});
  return jsUndefined();
}

class WebEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = LoadLibraryW(EngineLibrary());
    ASSERT_NE(engine, nullptr);
    auto initialize = reinterpret_cast<wkeInitializeExFn>(GetProcAddress(engine, "wkeInitializeEx"));
    ASSERT_NE(initialize, nullptr);
    // The engine is initialized before SWkeApi binds to it.
    initialize(nullptr);
    // Bind returns the names of the entry points it could not find, so an empty list means all
    // were found.
    EXPECT_TRUE(SWkeApi::Get().Bind(engine).empty());
    // These two engine functions are fetched directly rather than through SWkeApi, which does not
    // carry them.
    run = reinterpret_cast<wkeRunPageFunctionFn>(GetProcAddress(engine, "wkeRunPageFunction"));
    loads = reinterpret_cast<wkeGetLoadCountFn>(GetProcAddress(engine, "wkeGetLoadCount"));
    ASSERT_NE(run, nullptr);
    ASSERT_NE(loads, nullptr);
    g_calls.clear();
  }
  // SWkeApi::Get() is one object shared by every test, so it is unbound here and each test starts
  // from its own Bind.
  void TearDown() override { SWkeApi::Get().Bind(nullptr); }

  HMODULE engine = nullptr;
  wkeRunPageFunctionFn run = nullptr;
  wkeGetLoadCountFn loads = nullptr;
};

TEST_F(WebEngine, ABoundFunctionIsCalledAsTheViewsPageWouldCallIt) {
  jsBindFunction("onlogin", &OnLogin, 1);
  SOUI::SWkeWebkit view;
  view.SetAttribute(u"url", u"https://api.example/wxlogin.php");
  wkeWebView engineView = view.GetWebView();
  ASSERT_NE(engineView, nullptr);
  EXPECT_EQ(std::u16string(SWkeApi::Get().wkeGetURLW(engineView)), u"https://api.example/wxlogin.php");

  const char16_t* answer = u"{\"ret\":200,\"data\":{\"wx\":{\"nickname\":\"小明\"}}}";
  // Preset to a value other than jsUndefined, so the check below shows that run overwrote it.
  jsValue result = 1;
  ASSERT_TRUE(run(engineView, "onlogin", &answer, 1, &result));
  EXPECT_EQ(result, jsUndefined());
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].argument, answer);
  EXPECT_EQ(g_calls[0].view, engineView);
  EXPECT_EQ(g_calls[0].argCount, 1);

  // Bindings are the engine's, not a view's: another view's page reaches the same function.
  SOUI::SWkeWebkit other;
  // Passing no arguments makes the function see the text "undefined" as its first argument.
  ASSERT_TRUE(run(other.GetWebView(), "onlogin", nullptr, 0, nullptr));
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[1].argument, u"undefined");  // a missing argument
  EXPECT_EQ(g_calls[1].view, other.GetWebView());
  // A name that was never bound makes run return false.
  EXPECT_FALSE(run(engineView, "OnOpenUrl", nullptr, 0, nullptr));
}

TEST_F(WebEngine, ReloadLoadsThePageAgain) {
  SOUI::SWkeWebkit view;
  view.SetAttribute(u"url", u"https://example.com/home");
  // Setting the url loads the page once, and wkeReload raises the count to 2 while the url
  // attribute stays the same.
  EXPECT_EQ(loads(view.GetWebView()), 1);
  wkeReload(view.GetWebView());
  EXPECT_EQ(loads(view.GetWebView()), 2);
  EXPECT_EQ(view.GetAttribute(u"url"), u"https://example.com/home");
}

// Lines of the kit's log, for what the view says about the addresses it refuses.
struct LogLines : SOUI::ILogger {
  // The logger exists only for the lifetime of this object, so each case collects only its own
  // lines.
  LogLines() { SOUI::SetLogger(this); }
  ~LogLines() { SOUI::SetLogger(nullptr); }
  void Write(int, const char*, const char*, int, const char*, const std::string& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

TEST_F(WebEngine, OnlyHttpAndHttpsAddressesLoadAndAnyOtherLeavesTheViewBlankWithOneLine) {
  struct Case {
    const char16_t* url;
    bool loads;
  };
  const Case cases[] = {
      {u"https://example.com/home", true}, {u"HTTP://example.com/", true},  {u"file:///etc/passwd", false},
      {u"javascript:alert(1)", false},     {u"ftp://example.com/f", false}, {u"about:blank", false},
      {u"/etc/passwd", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SOUI::S_CW2A(c.url, CP_UTF8));
    LogLines log;
    SOUI::SWkeWebkit view;
    view.SetAttribute(u"url", c.url);
    // A loaded address comes back unchanged from the engine, while a refused one leaves the view's
    // URL empty.
    EXPECT_EQ(std::u16string(SWkeApi::Get().wkeGetURLW(view.GetWebView())), c.loads ? c.url : u"");
    EXPECT_EQ(log.lines.size(), c.loads ? 0u : 1u);
    if (!c.loads && !log.lines.empty()) {
      EXPECT_NE(log.lines[0].find("the view stays blank"), std::string::npos);
    }
  }
}

TEST(WebEngineMissing, EveryEntryPointIsReportedAndTheCallsDoNothing) {
  // The library is looked up by bare name here, so loading fails, and Bind(nullptr) then reports
  // all 11 entry points, jsBindFunction first.
  EXPECT_EQ(LoadLibraryW(u"node_v8_4_8.dll"), nullptr);  // not beside the test executable
  std::vector<std::string> missing = SWkeApi::Get().Bind(nullptr);
  EXPECT_EQ(missing.size(), 11u);
  EXPECT_EQ(missing.front(), "jsBindFunction");
  jsBindFunction("onlogin", &OnLogin, 1);
  // With nothing bound, calls return zero or null: jsUndefined gives 0 and the view holds no
  // engine view.
  EXPECT_EQ(jsUndefined(), 0);
  SOUI::SWkeWebkit view;
  view.SetAttribute(u"url", u"https://example.com/");
  EXPECT_EQ(view.GetWebView(), nullptr);
}

}  // namespace
