// The main window as other local users and the user's own desktop meet it: a temporary folder
// that another user took first, a second start while the main window is open, and a web address
// with no opener installed. Each scenario opens the main window, whose close ends processes by
// name, so each runs in a PID and network namespace of its own.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "MainWindowFixture.h"

namespace {

using nlohmann::json;

using LocalUser = e2e::MainWindowFixture;

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Another user made the folder the session's files would go to in the shared temporary folder:
// the session writes them to a private folder of its own instead, and says why.
TEST_F(LocalUser, AnotherUsersTemporaryFolderStopsNoAcceleration) {
  RUN_IN_OWN_NAMESPACES();
  Prepare();
  const std::string shared = folder->MakeFolder("shared-tmp");
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string taken = shared + "/parvo-" + std::to_string(geteuid());
  ASSERT_EQ(mkdir(taken.c_str(), 0777), 0);
  constexpr uid_t kOtherUser = 4242;
  ASSERT_EQ(chown(taken.c_str(), kOtherUser, kOtherUser), 0);

  // No runtime folder either: the session makes a folder of its own.
  ASSERT_TRUE(OpenReadyToAccelerate({"TMPDIR=" + shared, "XDG_RUNTIME_DIR="}));
  ASSERT_TRUE(StartAcceleration()) << folder->Log();
  EXPECT_TRUE(std::filesystem::is_empty(taken));
  std::string errors = folder->Errors();
  EXPECT_NE(errors.find("GetTempPathA: " + taken + " is refused (another user (uid 4242) owns it): using " + taken + "-"),
            std::string::npos)
      << errors;
  size_t privateFolders = 0;
  for (const auto& entry : std::filesystem::directory_iterator(shared)) {
    if (entry.path() == taken) continue;
    ++privateFolders;
    struct stat info {};
    ASSERT_EQ(lstat(entry.path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::exists(entry.path() / "vozoviri.json"));
  }
  EXPECT_EQ(privateFolders, 1u);
}

// The loading window's rule holds for the main window: the second start brings it forward and
// ends with -1.
TEST_F(LocalUser, ASecondStartBringsTheOpenMainWindowForward) {
  RUN_IN_OWN_NAMESPACES();
  Prepare();
  ASSERT_TRUE(Open());
  programtest::ProgramProcess& second = folder->Start({false, "", {}, ""});
  EXPECT_EQ(second.Wait(), 255);
  std::string log = folder->Log();
  EXPECT_EQ(Count(log, "single instance: a second start brought the main window forward"), 1u) << log;
  EXPECT_EQ(Count(log, "asked to bring its window forward: raised"), 1u) << log;
  EXPECT_EQ(Count(log, "start-up: component manager"), 1u);
  json main = program->WaitForWindow("XML_MAINWND");
  ASSERT_TRUE(main.is_object());
  EXPECT_TRUE(main["visible"].get<bool>());
  EXPECT_TRUE(main["active"].get<bool>());
  Click("btn_close");
  EXPECT_EQ(program->Wait().value_or(-1), 0);
}

// Without xdg-open nothing can open the customer-service page: the trace log says so.
TEST_F(LocalUser, AWebAddressThatCannotBeOpenedIsTraced) {
  RUN_IN_OWN_NAMESPACES();
  Prepare();
  ASSERT_TRUE(Open({"PATH=" + folder->MakeFolder("no-programs")}));
  ASSERT_TRUE(Click("kflink")["ok"].get<bool>());
  std::string log = folder->Log();
  EXPECT_NE(log.find("shell: " + backend->BaseUrl() + "web/kefu.html was not opened (ShellExecute 2, error 2)"),
            std::string::npos)
      << log;
  EXPECT_NE(folder->Errors().find("ShellExecuteW: xdg-open is not in PATH"), std::string::npos);
}

}  // namespace
