// The game-path dialog through the real program while game 900 is accelerated: the file chooser
// answered through automation, cagg.data as the program writes it, and the launch of the chosen
// file with the shell calls recorded.

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "MainWindowFixture.h"

namespace {

using nlohmann::json;
using testsupport::ReadFile;
using testsupport::WriteFile;

const char kSetPath[] = "xml_setupprocess";
// A path another run chose for game 1001: it stays as it is.
const char kKeptPaths[] = R"j([{"id":1001,"sga":{"gamespth":"/opt/星海/star.exe","id":1001}}])j";

class GamePath : public e2e::MainWindowFixture {
 protected:
  std::string Cache() { return ReadFile(folder->Path() + "/cagg.data"); }
  // Presses the item's button and waits for the dialog.
  bool OpenDialogFrom(const std::string& button) {
    return ClickItem(0, button)["ok"].get<bool>() && program->WaitForWindow(kSetPath).is_object();
  }
  // "setpth" is answered once the chooser waits for its answer.
  json Choose(const json& answer) {
    json click = ClickIn(kSetPath, "setpth");
    if (!click["ok"].get<bool>()) return click;
    json request = {{"cmd", "choose-file"}};
    request.update(answer);
    return program->Request(request);
  }
  std::vector<json> ShellCalls(const std::string& record) {
    std::vector<json> calls;
    std::istringstream lines(ReadFile(record));
    for (std::string line; std::getline(lines, line);) calls.push_back(json::parse(line));
    return calls;
  }
};

TEST_F(GamePath, AChosenFileGoesToCaggDataOnOkAndTheLaunchButtonStartsIt) {
  RUN_IN_OWN_NAMESPACES();
  Prepare();
  // A real program behind a path with blanks and characters beyond ASCII.
  const std::string game = folder->MakeFolder("我的 游戏") + "/启动 游戏.exe";
  testsupport::CopyExecutable("/bin/true", game);
  const std::string record = folder->Base() + "/shell.jsonl";
  WriteFile(folder->Path() + "/cagg.data", kKeptPaths);
  ASSERT_TRUE(OpenReadyToAccelerate({"PARVO_SHELL_RECORD=" + record}));
  ASSERT_TRUE(StartAcceleration());

  // Without a path the launch button asks for one; a cancelled chooser and a closed dialog
  // store nothing.
  ASSERT_TRUE(OpenDialogFrom("qidonggames"));
  ASSERT_EQ(Choose({{"cancel", true}}), json({{"ok", true}}));
  EXPECT_EQ(ControlIn(kSetPath, "pth_edit")["text"], "");
  ASSERT_TRUE(ClickIn(kSetPath, "btn_close")["ok"].get<bool>());
  ASSERT_TRUE(program->WaitForWindowGone(kSetPath));
  EXPECT_EQ(Cache(), kKeptPaths);

  // The set-path button: the chosen file fills the edit; OK writes every known path.
  ASSERT_TRUE(OpenDialogFrom("setupprocess"));
  ASSERT_EQ(Choose({{"path", game}}), json({{"ok", true}}));
  EXPECT_EQ(ControlIn(kSetPath, "pth_edit")["text"], game);
  ASSERT_TRUE(ClickIn(kSetPath, "ok")["ok"].get<bool>());
  ASSERT_TRUE(program->WaitForWindowGone(kSetPath));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Cache() != kKeptPaths; }, programtest::kPatience));
  EXPECT_EQ(Cache(), R"j([{"id":900,"sga":{"gamespth":")j" + game +
                         R"j(","id":900}},{"id":1001,"sga":{"gamespth":"/opt/星海/star.exe","id":1001}}])j");

  // The launch button now starts that one file, blanks and all.
  ASSERT_TRUE(ClickItem(0, "qidonggames")["ok"].get<bool>());
  std::vector<json> calls;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !(calls = ShellCalls(record)).empty(); }, programtest::kPatience));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["call"], "CreateProcessW");
  EXPECT_EQ(calls[0]["application"], game);
  EXPECT_TRUE(calls[0]["commandLine"].is_null());
  EXPECT_TRUE(calls[0]["started"].get<bool>()) << calls[0].dump();
}

}  // namespace
