#include <signal.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program/ProgramRun.h"

namespace {

using nlohmann::json;
using programtest::ProgramFolder;
using programtest::ProgramProcess;
using testsupport::ReadFile;

// sys.ini of a first run: CR LF lines, the product name in code page 936.
const char kDefaultSettings[] =
    "[config]\r\ngamelist=\r\ntoken=\r\nusername=\r\nrtime=\r\n"
    "softname=Parvo\xBC\xD3\xCB\xD9\xC6\xF7\r\nsoftversion=1.1\r\n";

// The lines of the trace log that start with the prefix, in order, without the line's stamp.
std::vector<std::string> Steps(const std::string& log, const std::string& prefix) {
  std::vector<std::string> steps;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    size_t at = line.find("[INFO] " + prefix);
    if (at != std::string::npos) steps.push_back(line.substr(at + 7));
  }
  return steps;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Start-up's shutdown steps in their order.
const std::vector<std::string> kShutdownSteps = {
    "shutdown: abort the transfers in flight, end the single instance",
    "shutdown: destroy CTransitions",
    "shutdown: delete Curl",
    "shutdown: delete CApp",
    "shutdown: delete SNotifyCenter",
    "shutdown: delete CDownload",
    "shutdown: delete CINIConfig",
    "shutdown: delete SApplication",
    "shutdown: free the message-box template, release the skin, the renderer and the decoder",
    "shutdown: OleUninitialize",
};

// Runs until the loading window has reported its failed catalogue, then closes it with its close
// button; the exit status.
int RunAndClose(ProgramProcess& program) {
  if (!program.Connect() || !program.SettleLoadingWindow()) return -1000;
  program.Request({{"cmd", "click"}, {"window", "XML_Loading"}, {"name", "btn_close"}});
  return program.Wait().value_or(-1001);
}

TEST(StartUp, AFirstRunWritesTheDefaultSettingsAndShutsDownInOrder) {
  ProgramFolder folder;
  EXPECT_EQ(RunAndClose(folder.Start()), 0);
  EXPECT_EQ(ReadFile(folder.Path() + "/sys.ini"), kDefaultSettings);
  struct stat info {};
  ASSERT_EQ(stat((folder.Path() + "/sys.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  std::string log = folder.Log();
  EXPECT_EQ(Steps(log, "start-up:"), (std::vector<std::string>{
                                         "start-up: OleInitialize",
                                         "start-up: web engine",
                                         "start-up: single instance",
                                         "start-up: component manager, working folder, renderer, application",
                                         "start-up: system resources, skin, named ids, factories",
                                         "start-up: CApp, CINIConfig, crash handler, settings",
                                         "start-up: message-box template",
                                         "start-up: SNotifyCenter, Curl, CDownload",
                                         "start-up: loading window",
                                         "start-up: loading window closed",
                                     }));
  EXPECT_EQ(Steps(log, "shutdown:"), kShutdownSteps);
}

TEST(StartUp, ALaterRunLeavesTheSettingsAsTheyAre) {
  ProgramFolder folder;
  const std::string kept = "[config]\r\ntoken=abc\r\nuserid=42\r\n";
  testsupport::WriteFile(folder.Path() + "/sys.ini", kept);
  EXPECT_EQ(RunAndClose(folder.Start()), 0);
  EXPECT_EQ(ReadFile(folder.Path() + "/sys.ini"), kept);
}

TEST(StartUp, ASettingsFileThatIsAFifoDoesNotHoldUpStartUp) {
  ProgramFolder folder;
  ASSERT_EQ(mkfifo((folder.Path() + "/sys.ini").c_str(), 0600), 0);
  EXPECT_EQ(RunAndClose(folder.Start()), 0);
  EXPECT_TRUE(std::filesystem::is_fifo(folder.Path() + "/sys.ini"));
}

TEST(StartUp, StartedFromAnotherFolderItUsesTheFilesBesideTheExecutable) {
  ProgramFolder folder;
  std::string elsewhere = folder.MakeFolder("elsewhere");
  testsupport::WriteFile(elsewhere + "/sys.ini", "[config]\r\nuserid=not-this-one\r\n");
  ProgramProcess& program = folder.Start({true, elsewhere, {}, ""});
  EXPECT_EQ(RunAndClose(program), 0);
  EXPECT_EQ(ReadFile(folder.Path() + "/sys.ini"), kDefaultSettings);
  EXPECT_EQ(ReadFile(elsewhere + "/sys.ini"), "[config]\r\nuserid=not-this-one\r\n");
  // The skin beside the executable was found: the loading window opened from it.
  EXPECT_EQ(Count(folder.Log(), "start-up: loading window closed"), 1u);
}

TEST(StartUp, ASecondInstanceRaisesTheFirstOnesLoadingWindowAndExitsWithMinusOne) {
  ProgramFolder folder;
  ProgramProcess& first = folder.Start();
  ASSERT_TRUE(first.Connect());
  ASSERT_TRUE(first.SettleLoadingWindow());

  ProgramProcess& second = folder.Start({false, "", {}, ""});
  EXPECT_EQ(second.Wait(), 255);
  std::string log = folder.Log();
  EXPECT_EQ(Count(log, "single instance: a second start brought the loading window forward"), 1u);
  EXPECT_EQ(Count(log, "asked to bring its window forward: raised"), 1u);
  // The second never got past the test: one loading window, one settings file, first still up.
  EXPECT_EQ(Count(log, "start-up: component manager"), 1u);
  json loading = first.WaitForWindow("XML_Loading");
  ASSERT_TRUE(loading.is_object());
  EXPECT_TRUE(loading["visible"].get<bool>());
  EXPECT_TRUE(loading["active"].get<bool>());
  EXPECT_FALSE(first.Wait(std::chrono::milliseconds(0)).has_value());

  // Once the first has ended, the next start is the only instance again.
  first.Request({{"cmd", "click"}, {"window", "XML_Loading"}, {"name", "btn_close"}});
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(RunAndClose(folder.Start()), 0);
}

TEST(StartUp, AnInstanceThatWasKilledLeavesNoInstanceBehind) {
  ProgramFolder folder;
  ProgramProcess& first = folder.Start();
  ASSERT_TRUE(first.Connect());
  ASSERT_TRUE(first.WaitForWindow("XML_Loading").is_object());
  first.Kill();
  EXPECT_EQ(RunAndClose(folder.Start()), 0);
  EXPECT_EQ(Count(folder.Log(), "another instance runs"), 0u);
}

TEST(StartUp, InstancesOfOtherSystemRootsDoNotMeet) {
  ProgramFolder one, two;
  ProgramProcess& first = one.Start();
  ASSERT_TRUE(first.Connect());
  ASSERT_TRUE(first.WaitForWindow("XML_Loading").is_object());
  EXPECT_EQ(RunAndClose(two.Start()), 0);
  first.Kill();
}

TEST(StartUp, ASkinWithoutAUsableMessageBoxTemplateSaysSoAndStartUpGoesOn) {
  struct Case {
    const char* what;
    std::vector<std::string> removed;
    std::vector<std::pair<std::string, std::string>> replaced;
    bool loadingWindow;  // whether the skin still has the loading layout
  };
  const Case cases[] = {
      {"no xml_messagebox", {"layout/messagebox.xml"}, {}, true},
      {"a root without minSize",
       {},
       {{"layout/messagebox.xml", "<SOUI size=\"360,190\"><root><text name=\"msgtext\"/></root></SOUI>"}},
       true},
      {"a template that is no XML", {}, {{"layout/messagebox.xml", "<SOUI minSize=\"1,1\">"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramFolder folder;
    ASSERT_TRUE(folder.RepackSkin(c.removed, c.replaced));
    ProgramProcess& program = folder.Start();
    ASSERT_TRUE(program.Connect());
    json box = program.WaitForWindow("MessageBoxW");
    ASSERT_TRUE(box.is_object());
    EXPECT_EQ(box["caption"], "提示");
    EXPECT_EQ(box["text"], "【消息框皮肤】读取失败");
    EXPECT_TRUE(program.Request({{"cmd", "answer"}, {"result", "IDOK"}})["ok"].get<bool>());
    EXPECT_EQ(RunAndClose(program), 0);
  }
}

// Answers the newest box, which must be the system's with the text; false when it is not.
bool AnswerSystemBox(ProgramProcess& program, const std::string& text) {
  json box = program.WaitForWindow("MessageBoxW");
  EXPECT_TRUE(box.is_object());
  if (!box.is_object()) return false;
  EXPECT_EQ(box["text"], text);
  return program.Request({{"cmd", "answer"}, {"result", "IDOK"}})["ok"].get<bool>();
}

TEST(StartUp, WithoutALoadingLayoutTheRunSaysSoAndEndsWithStatusOne) {
  struct Case {
    const char* what;
    bool skinRemoved;
  } cases[] = {{"no skin.dll", true}, {"a skin without the loading layout", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramFolder folder;
    if (c.skinRemoved)
      std::filesystem::remove(folder.Path() + "/skin.dll");
    else
      ASSERT_TRUE(folder.RepackSkin({"layout/loading.xml"}, {}));
    ProgramProcess& program = folder.Start();
    ASSERT_TRUE(program.Connect());
    // Without the skin its message-box template is missing too, and start-up says so first.
    if (c.skinRemoved) {
      ASSERT_TRUE(AnswerSystemBox(program, "【消息框皮肤】读取失败"));
    }
    ASSERT_TRUE(AnswerSystemBox(program, "【加载窗口皮肤】读取失败"));
    EXPECT_EQ(program.Wait(), 1);
    std::string log = folder.Log();
    EXPECT_EQ(Count(log, "[FATAL] start-up: the loading window's layout LAYOUT:XML_Loading cannot be read"), 1u);
    EXPECT_NE(folder.Errors().find("the loading window's layout LAYOUT:XML_Loading cannot be read"), std::string::npos);
    EXPECT_EQ(Count(log, "shutdown: OleUninitialize"), 1u);
  }
}

TEST(StartUp, AProgramFolderTooLongForTheStartUpBufferRefusesToStart) {
  // 21 characters of the test's folder, 240 here: the executable's path passes 259 characters.
  const std::string above(240, 'd');
  ProgramFolder folder(above + "/program");
  ProgramProcess& program = folder.Start({false, "", {}, ""});
  EXPECT_EQ(program.Wait(), 1);
  std::string errors = folder.Errors();
  EXPECT_NE(errors.find("start-up: the program folder's path is longer than 259 characters"), std::string::npos)
      << errors;
  EXPECT_NE(errors.find("程序所在文件夹的路径太长"), std::string::npos) << errors;
  // Nothing was written in the folder that the cut path would have named, nor beside the program.
  EXPECT_FALSE(std::filesystem::exists(folder.Base() + "/" + above + "/sys.ini"));
  EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/sys.ini"));
  EXPECT_EQ(Count(folder.Log(), "start-up: loading window"), 0u);
}

// The sockets the run keeps under its system root: the single-instance channel.
size_t SocketsUnder(const std::string& folder) {
  size_t sockets = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_socket()) ++sockets;
  return sockets;
}


TEST(StartUp, AStopSignalEndsTheRunInOrderWhateverWindowIsOpen) {
  struct Case {
    const char* what;
    int signal;
    bool boxOpen;  // a message box of the loading window's time waits for an answer
  } cases[] = {{"SIGTERM, the loading window open", SIGTERM, false},
               {"SIGINT, a message box open", SIGINT, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramFolder folder;
    // Without its template the skin makes start-up show the system's box, which waits.
    if (c.boxOpen) {
      ASSERT_TRUE(folder.RepackSkin({"layout/messagebox.xml"}, {}));
    }
    ProgramProcess& program = folder.Start();
    ASSERT_TRUE(program.Connect());
    if (c.boxOpen) {
      ASSERT_TRUE(program.WaitForWindow("MessageBoxW").is_object());
    } else {
      ASSERT_TRUE(program.SettleLoadingWindow());
    }
    // The channel listens from the loading window on.
    if (!c.boxOpen) {
      ASSERT_TRUE(testsupport::WaitUntil([&] { return SocketsUnder(folder.Root()) == 1; }));
    }
    program.Signal(c.signal);
    EXPECT_EQ(program.Wait(), 128 + c.signal);
    std::string log = folder.Log();
    EXPECT_EQ(Count(log, std::string("stop signal ") + sigabbrev_np(c.signal) + ": the run ends in order"), 1u);
    EXPECT_EQ(Steps(log, "shutdown:"), kShutdownSteps);
    EXPECT_EQ(SocketsUnder(folder.Root()), 0u);
  }
}

TEST(StartUp, ASecondStopSignalEndsTheProcessAtOnce) {
  ProgramFolder folder;
  ProgramProcess& program = folder.Start();
  ASSERT_TRUE(program.Connect());
  ASSERT_TRUE(program.WaitForWindow("XML_Loading").is_object());
  // Both arrive together when the program goes on. On a busy machine the stop may not have
  // taken hold before the signals came, and the first one's shutdown may have begun before the
  // second was seen: whichever way, the second cuts it short of its end.
  program.Signal(SIGSTOP);
  program.Signal(SIGINT);
  program.Signal(SIGTERM);
  program.Signal(SIGCONT);
  std::optional<int> status = program.Wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(*status == 128 + SIGINT || *status == 128 + SIGTERM) << *status;
  std::string log = folder.Log();
  EXPECT_EQ(Count(log, "shutdown: OleUninitialize"), 0u) << log;
}

TEST(StartUp, HeadlessWithoutAutomationABoxIsLoggedAndAnsweredByItsDefaultButton) {
  ProgramFolder folder;
  ASSERT_TRUE(folder.RepackSkin({"layout/messagebox.xml"}, {}));
  ProgramProcess& program = folder.Start({false, "", {}, ""});
  // Nothing to talk to: the run is read from its log until the loading window is up.
  std::string log;
  testsupport::WaitUntil(
      [&] {
        log = folder.Log();
        return Count(log, "start-up: loading window") > 0;
      },
      programtest::kPatience);
  EXPECT_EQ(Count(log, "message box [提示] \"【消息框皮肤】读取失败\" answered with its default button 1"), 1u);
  EXPECT_EQ(Count(log, "start-up: loading window"), 1u);
  EXPECT_FALSE(program.Wait(std::chrono::milliseconds(0)).has_value());
  program.Kill();
}

TEST(StartUp, AMissingWebEngineIsReportedOnceAndStartUpGoesOn) {
  ProgramFolder folder;
  std::filesystem::remove(folder.Path() + "/node_v8_4_8.dll");
  EXPECT_EQ(RunAndClose(folder.Start()), 0);
  std::string log = folder.Log();
  EXPECT_EQ(Count(log, "web engine node_v8_4_8.dll cannot be loaded: web views stay empty"), 1u);
  EXPECT_EQ(Count(log, "wke api not found"), 0u);
}

}  // namespace
