#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "program/ProgramRun.h"
#include "ui_test_support.h"

namespace {

using nlohmann::json;
using programtest::ProgramFolder;
using programtest::ProgramProcess;

// The control of the name anywhere in a tree reply, or null.
json FindControl(const json& node, const std::string& name) {
  if (node.value("name", "") == name) return node;
  for (const auto& child : node.value("children", json::array()))
    if (json found = FindControl(child, name); !found.is_null()) return found;
  return nullptr;
}

TEST(Automation, DrivesAMessageBoxOfStartUpAndThenTheLoadingWindow) {
  ProgramFolder folder;
  // Without its template the skin makes start-up show the system's box.
  ASSERT_TRUE(folder.RepackSkin({"layout/messagebox.xml"}, {}));
  ProgramProcess& program = folder.Start();
  ASSERT_TRUE(program.Connect());

  json box = program.WaitForWindow("MessageBoxW");
  ASSERT_TRUE(box.is_object());
  EXPECT_EQ(box["caption"], "提示");
  EXPECT_EQ(box["text"], "【消息框皮肤】读取失败");
  EXPECT_EQ(box["buttons"], json::array({"IDOK"}));
  EXPECT_TRUE(box["modal"].get<bool>());
  // Start-up waits for the answer: no loading window yet.
  json windows = program.Request({{"cmd", "windows"}});
  ASSERT_EQ(windows["windows"].size(), 1u);

  struct Case {
    json request;
    const char* error;
  };
  const Case refused[] = {
      {{{"cmd", "answer"}, {"result", "IDCANCEL"}}, "the box has no such button"},
      {{{"cmd", "answer"}}, "\"result\" must be a button such as \"IDOK\""},
      {{{"cmd", "menu"}, {"item", 1}}, "no menu is open"},
      {{{"cmd", "advance"}, {"ms", 10}}, "the program does not run on the test clock"},
      {{{"cmd", "tree"}, {"window", "XML_Loading"}}, "no open window XML_Loading"},
      {{{"cmd", "launch"}}, "unknown command \"launch\""},
      {{{"nothing", 1}}, "a request is a JSON object with \"cmd\""},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.request.dump());
    json reply = program.Request(c.request);
    EXPECT_FALSE(reply["ok"].get<bool>());
    EXPECT_EQ(reply["error"], c.error);
  }
  json answered = program.Request({{"cmd", "answer"}, {"result", "IDOK"}, {"id", 7}});
  EXPECT_TRUE(answered["ok"].get<bool>());
  EXPECT_EQ(answered["id"], 7);

  // Without the template the loading window's boxes are the system's too.
  ASSERT_TRUE(program.SettleLoadingWindow());
  json loading = program.WaitForWindow("XML_Loading");
  ASSERT_TRUE(loading.is_object());
  EXPECT_EQ(loading["caption"], "Parvo加速器");
  EXPECT_TRUE(loading["visible"].get<bool>());
  EXPECT_TRUE(loading["active"].get<bool>());
  EXPECT_FALSE(loading["modal"].get<bool>());
  EXPECT_FALSE(program.Request({{"cmd", "answer"}, {"result", "IDOK"}})["ok"].get<bool>());

  json tree = program.Request({{"cmd", "tree"}, {"window", "XML_Loading"}});
  ASSERT_TRUE(tree["ok"].get<bool>());
  json close = FindControl(tree["tree"], "btn_close");
  ASSERT_TRUE(close.is_object());
  EXPECT_EQ(close["class"], "imgbtn");
  EXPECT_EQ(close["id"], 65536);  // from the named-id table
  EXPECT_TRUE(close["visible"].get<bool>());
  // The catalogue has failed: the window says so in place of its loading text.
  EXPECT_EQ(FindControl(tree["tree"], "loading_text")["text"], "加载失败，请关闭后重试");

  json text = program.Request({{"cmd", "get"}, {"window", "XML_Loading"}, {"name", "loading_text"}});
  EXPECT_EQ(text["control"]["attributes"]["align"], "center");
  EXPECT_EQ(program.Request({{"cmd", "type"}, {"window", "XML_Loading"}, {"name", "loading_text"}, {"text", "x"}})["error"],
            "the control takes no typing");
  // A refused type presses nothing: the close button typed at leaves the window open.
  EXPECT_EQ(program.Request({{"cmd", "type"}, {"window", "XML_Loading"}, {"name", "btn_close"}, {"text", "x"}})["error"],
            "the control takes no typing");
  EXPECT_EQ(program.Request({{"cmd", "windows"}})["windows"].size(), 1u);
  EXPECT_EQ(program.Request({{"cmd", "click"}, {"window", "XML_Loading"}, {"name", "nothing"}})["error"],
            "no control nothing in XML_Loading");
  // Headless, the window's screenshot still comes from the painter; the screen's needs X.
  std::string shot = folder.Path() + "/loading.png";
  EXPECT_TRUE(program.Request({{"cmd", "screenshot"}, {"window", "XML_Loading"}, {"path", shot}})["ok"].get<bool>());
  uitest::Image image = uitest::ReadPng(shot);
  EXPECT_EQ(image.width, 420);
  EXPECT_EQ(image.height, 260);
  EXPECT_EQ(program.Request({{"cmd", "screenshot"}, {"path", shot + ".screen"}})["error"],
            "no X display to take the screen from");
  EXPECT_EQ(program.Request({{"cmd", "screenshot"}, {"window", "XML_Loading"}, {"path", "/nonexistent/x.png"}})["ok"],
            false);
  EXPECT_TRUE(program.Request({{"cmd", "click"}, {"window", "XML_Loading"}, {"name", "btn_close"}})["ok"].get<bool>());
  EXPECT_EQ(program.Wait(), 0);
}

TEST(Automation, TheSocketIsTheUsersAloneAndTheTestClockMovesOnRequest) {
  ProgramFolder folder;
  ProgramProcess& program = folder.Start({true, "", {"PARVO_TEST_CLOCK=1"}, ""});
  ASSERT_TRUE(program.Connect());
  ASSERT_TRUE(program.WaitForWindow("XML_Loading").is_object());
  struct stat info {};
  ASSERT_EQ(stat((folder.Path() + "/../ui1.sock").c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  json first = program.Request({{"cmd", "advance"}, {"ms", 0}});
  json second = program.Request({{"cmd", "advance"}, {"ms", 90000}});
  ASSERT_TRUE(first["ok"].get<bool>());
  ASSERT_TRUE(second["ok"].get<bool>());
  EXPECT_EQ(second["tick"].get<unsigned long long>() - first["tick"].get<unsigned long long>(), 90000u);
  EXPECT_EQ(program.Request({{"cmd", "advance"}, {"ms", -1}})["ok"], false);
  program.Kill();
}

// A run asked to serve automation where it cannot ends at once, where it would go on with a
// driver that cannot reach it, or that reaches another program.
TEST(Automation, ARunWhoseSocketCannotBeServedEndsWithTwoAndSaysWhy) {
  ProgramFolder folder;
  ProgramProcess& first = folder.Start();
  ASSERT_TRUE(first.Connect());
  const std::string open = folder.MakeFolder("open");
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  struct Case {
    const char* what;
    std::string path;
    std::string why;
  };
  const Case cases[] = {
      {"served by a running program", first.SocketPath(), "a live program serves it already"},
      {"a folder others may write to", open + "/ui.sock",
       "others may replace files in its folder " + open + " (writable by its group or others, without the sticky bit)"},
      {"a folder that is missing", folder.Base() + "/missing/ui.sock",
       "its folder " + folder.Base() + "/missing cannot be reached (No such file or directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramProcess& run = folder.Start({false, "", {"PARVO_UI_AUTOMATION=" + c.path}, ""});
    EXPECT_EQ(run.Wait(), 2);
    std::string errors = folder.Errors();
    EXPECT_NE(errors.find("[ERROR] automation: PARVO_UI_AUTOMATION=" + c.path + " cannot be served: " + c.why +
                          "; the run ends (status 2)"),
              std::string::npos)
        << errors;
  }
  // The program that serves the path goes on, its socket its own.
  EXPECT_TRUE(first.WaitForWindow("XML_Loading").is_object());
  first.Kill();
}

}  // namespace
