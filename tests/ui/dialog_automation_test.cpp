// The automation requests the dialogs brought, against the dialogs in-process: a driver thread
// talks to the socket while the dialog's modal loop serves it: the combo selection, a page
// function called as a view's page would, and the file chooser's answer.
#include <commdlg.h>

#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CLogin.h"
#include "CSetProcess.h"
#include "Cwxlogin.h"
#include "automation/AutomationServer.h"
#include "dialog_test_support.h"
#include "soui/SUiThreadQueue.h"
#include "soui/SWkeApi.h"

namespace {

using nlohmann::json;

// Starts an automation server on a socket in a folder of the test's own. Each test runs a dialog
// modally on the test thread while a driver thread sends requests through `client`, and the modal
// loop serves them.
class DialogAutomation : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // On failure `why` carries the reason, which is printed with the assertion.
    ASSERT_TRUE(server.Start({socketPath, false, "xml_messagebox"}, why)) << why;
  }

  // Runs the dialog modally while `drive` talks to the socket on a thread of its own.
  // A dialog the driver left open (a failed step) is closed once it is done.
  INT_PTR Drive(SOUI::SHostDialog& dialog, const std::function<void()>& drive) {
    SOUI::SUiThreadQueue queue;
    std::thread driver([&] {
      // A failing ASSERT inside `drive` only returns from `drive`, so the close posted below still
      // runs and DoModal returns.
      if (client.Connect(socketPath)) drive();
      else ADD_FAILURE() << "cannot reach " << socketPath;
      // The close is posted to the UI queue so EndDialog runs inside the modal loop, not on the
      // driver thread. If `drive` already closed the dialog (for example by clicking btn_close),
      // IsModalRunning is false and nothing more happens.
      queue.Post([&dialog] {
        if (dialog.IsModalRunning()) dialog.EndDialog(IDCANCEL);
      });
    });
    INT_PTR result = dialog.DoModal();
    driver.join();
    return result;
  }
  json Ask(const json& request) {
    std::string reply;
    EXPECT_TRUE(client.Request(request.dump(), reply));
    // Parsing without exceptions turns a malformed reply into a discarded value instead of
    // throwing on the driver thread.
    return json::parse(reply, nullptr, false);
  }
  // Polls the window list until a window with the given layout appears. Each miss keeps its reply
  // in `last` for the failure message.
  bool WaitForWindow(const std::string& layout) {
    return testsupport::WaitUntil([&] {
      json reply = Ask({{"cmd", "windows"}});
      for (const json& window : reply["windows"])
        if (window["layout"] == layout) return true;
      last = reply;
      return false;
    });
  }

  uitest::DialogFixture dialogs;
  testsupport::TempFolder folder{"parvo-dialog-automation"};
  std::string socketPath = folder / "ui.sock";
  automation::AutomationServer server;
  testsupport::LineClient client;
  json last;  // the last list of windows WaitForWindow saw
};

TEST_F(DialogAutomation, SelectChoosesAComboItemAsAClickWould) {
  // Two codes give items 0 and 1, so the `select` with index 2 is refused.
  dialogs.app->SetAreaCodes({{1, u"中国", 86}, {2, u"英国", 44}});
  CLogin login;
  std::vector<json> replies;
  Drive(login, [&] {
    ASSERT_TRUE(WaitForWindow("XML_login")) << last.dump();
    replies.push_back(Ask({{"cmd", "select"}, {"window", "XML_login"}, {"name", "comboview_are"}, {"index", 2}}));
    replies.push_back(Ask({{"cmd", "select"}, {"window", "XML_login"}, {"name", "phone_edit"}, {"index", 0}}));
    replies.push_back(Ask({{"cmd", "select"}, {"window", "XML_login"}, {"name", "comboview_are"}, {"index", 1}}));
    replies.push_back(Ask({{"cmd", "get"}, {"window", "XML_login"}, {"name", "comboview_are"}}));
    Ask({{"cmd", "click"}, {"window", "XML_login"}, {"name", "btn_close"}});
  });
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[0], json({{"ok", false}, {"error", "no item 2"}}));
  EXPECT_EQ(replies[1], json({{"ok", false}, {"error", "the control is no combo box"}}));
  EXPECT_EQ(replies[2], json({{"ok", true}}));
  // Selecting index 1 picks the code 44 entry, and both the combo's text and the dialog's AreaCode
  // show it.
  EXPECT_EQ(replies[3]["control"]["text"], "44");
  EXPECT_EQ(login.AreaCode(), 44);
}

TEST_F(DialogAutomation, PageCallRunsABoundFunctionAsTheViewsPage) {
  HMODULE engine = LoadLibraryW(u"" PARVO_DIST_DIR "/node_v8_4_8.dll");
  ASSERT_NE(engine, nullptr);
  // Bind returns an empty text on success.
  ASSERT_TRUE(SOUI::SWkeApi::Get().Bind(engine).empty());
  // The whole login answer is passed as one text argument. It has ret 200 and the data fields the
  // page function reads.
  const std::string answer =
      R"({"ret":200,"data":{"jwt":"t","id":"1","expiretime":"e","wx":{"nickname":"n","headimgurl":"h"},)"
      R"("websoft":{"webhome":"a","webbuy":"b","vwebbuy":"c","webkflink":"d","webwx":"e","webyoux":"f"}}})";
  Cwxlogin wx;
  std::vector<json> replies;
  INT_PTR result = Drive(wx, [&] {
    ASSERT_TRUE(WaitForWindow("xml_wx"));
    replies.push_back(Ask({{"cmd", "page-call"}, {"window", "xml_wx"}, {"name", "wxbview"}, {"function", "nothing"}}));
    // The number 1 is refused, because every argument must be a text.
    replies.push_back(Ask({{"cmd", "page-call"}, {"window", "xml_wx"}, {"name", "wxbview"}, {"function", "onlogin"}, {"args", {1}}}));
    replies.push_back(Ask({{"cmd", "page-call"}, {"window", "xml_wx"}, {"name", "btn_close"}, {"function", "onlogin"}}));
    replies.push_back(Ask({{"cmd", "page-call"}, {"window", "xml_wx"}, {"name", "wxbview"}, {"function", "onlogin"}, {"args", {answer}}}));
  });
  // Unbinds the engine so later tests do not run with it.
  SOUI::SWkeApi::Get().Bind(nullptr);
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[0], json({{"ok", false}, {"error", "no page function nothing is bound"}}));
  EXPECT_EQ(replies[1], json({{"ok", false}, {"error", "\"args\" must be a list of texts"}}));
  EXPECT_EQ(replies[2], json({{"ok", false}, {"error", "the control is no web view"}}));
  EXPECT_EQ(replies[3], json({{"ok", true}}));
  // The successful page call ends the dialog with IDOK and leaves the application logged in.
  EXPECT_EQ(result, IDOK);
  EXPECT_TRUE(dialogs.app->IsLoggedIn());
}

TEST_F(DialogAutomation, TheFileChooserWaitsForItsAnswerAndIsListedWhileOpen) {
  GameInfo game;
  game.id = 3;
  CSetProcess setPath;
  setPath.SetGame(game);
  std::vector<json> replies;
  json windows;
  INT_PTR result = Drive(setPath, [&] {
    ASSERT_TRUE(WaitForWindow("xml_setupprocess"));
    // Sent before the chooser opens, so it is refused.
    replies.push_back(Ask({{"cmd", "choose-file"}, {"path", "/nothing/open.exe"}}));
    // The click is answered once the chooser waits.
    replies.push_back(Ask({{"cmd", "click"}, {"window", "xml_setupprocess"}, {"name", "setpth"}}));
    // While the chooser waits, it is listed last as a modal "GetOpenFileNameW" window.
    windows = Ask({{"cmd", "windows"}});
    replies.push_back(Ask({{"cmd", "choose-file"}}));
    // Cancelling closes the chooser; the next click opens it again for the real path.
    replies.push_back(Ask({{"cmd", "choose-file"}, {"cancel", true}}));
    Ask({{"cmd", "click"}, {"window", "xml_setupprocess"}, {"name", "setpth"}});
    replies.push_back(Ask({{"cmd", "choose-file"}, {"path", "/games/my game.exe"}}));
    replies.push_back(Ask({{"cmd", "get"}, {"window", "xml_setupprocess"}, {"name", "pth_edit"}}));
    Ask({{"cmd", "click"}, {"window", "xml_setupprocess"}, {"name", "ok"}});
  });
  ASSERT_EQ(replies.size(), 6u);
  EXPECT_EQ(replies[0], json({{"ok", false}, {"error", "no file chooser is open"}}));
  EXPECT_EQ(replies[1], json({{"ok", true}}));
  EXPECT_EQ(windows["windows"].back()["layout"], "GetOpenFileNameW");
  EXPECT_EQ(windows["windows"].back()["modal"], true);
  EXPECT_EQ(replies[2], json({{"ok", false}, {"error", "\"path\" (a file) or \"cancel\":true is required"}}));
  EXPECT_EQ(replies[3], json({{"ok", true}}));
  EXPECT_EQ(replies[4], json({{"ok", true}}));
  EXPECT_EQ(replies[5]["control"]["text"], "/games/my game.exe");
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialogs.app->GetGamePaths()[3].path, u"/games/my game.exe");
}

}  // namespace
