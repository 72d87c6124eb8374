#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "CApp.h"
#include "DeviceId.h"
#include "test_support.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempFolder;
using testsupport::WriteFile;

// Each test gets a temporary folder of its own, as the layer's per-user folder under it.
class CompanionFiles : public ::testing::Test {
 protected:
  void SetUp() override { setenv("TMPDIR", temp_.Path().c_str(), 1); }
  void TearDown() override { unsetenv("TMPDIR"); }
  std::string FilePath(const std::string& name) const {
    return temp_.Path() + "/parvo-" + std::to_string(geteuid()) + "/" + name;
  }

  TempFolder temp_{"companion-files"};
};

TEST_F(CompanionFiles, TheConfigurationIsWrittenInItsFileFormAndItsPathKept) {
  CApp app;
  ASSERT_TRUE(app.WriteSdkConfig("q1w2e3==", "127.0.0.1:10809", "127.0.0.1:10890"));
  EXPECT_EQ(app.GetSdkConfigPath(), FilePath("vozoviri.json"));
  EXPECT_EQ(ReadFile(FilePath("vozoviri.json")),
            "{\n"
            "    \"httpapi\": \"127.0.0.1:10890\",\n"
            "    \"server\": \"q1w2e3==\",\n"
            "    \"socksapi\": \"127.0.0.1:10809\"\n"
            "}");
  struct stat folder;
  ASSERT_EQ(stat(temp_.Path().c_str(), &folder), 0);
  ASSERT_EQ(stat((temp_.Path() + "/parvo-" + std::to_string(geteuid())).c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  // Rewritten at every session start: a shorter text leaves nothing of the longer one.
  ASSERT_TRUE(app.WriteSdkConfig("z", "127.0.0.1:49152", "127.0.0.1:1"));
  EXPECT_EQ(ReadFile(FilePath("vozoviri.json")),
            "{\n    \"httpapi\": \"127.0.0.1:1\",\n    \"server\": \"z\",\n    \"socksapi\": \"127.0.0.1:49152\"\n}");
  // Text beyond ASCII is stored as UTF-8, unescaped.
  ASSERT_TRUE(app.WriteSdkConfig("中", "a", "b"));
  EXPECT_NE(ReadFile(FilePath("vozoviri.json")).find("\"server\": \"中\""), std::string::npos);
}

TEST_F(CompanionFiles, AConfigurationThatCannotBeWrittenIsAFailure) {
  CApp app;
  EXPECT_FALSE(app.WriteSdkConfig("\xff\xfe", "127.0.0.1:10809", "127.0.0.1:10890"));  // no UTF-8
  std::filesystem::create_directories(FilePath("vozoviri.json"));  // in the way
  EXPECT_FALSE(app.WriteSdkConfig("x", "127.0.0.1:10809", "127.0.0.1:10890"));
}

// The configuration goes to a private folder of the program's own, never into the one another
// user holds.
TEST_F(CompanionFiles, AnotherUsersTemporaryFolderIsPassedOverForAPrivateOne) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a folder owned by someone else";
  std::filesystem::create_directories(FilePath(""));
  ASSERT_EQ(chown(FilePath("").c_str(), 65534, 65534), 0);
  CApp app;
  EXPECT_TRUE(app.WriteSdkConfig("x", "127.0.0.1:10809", "127.0.0.1:10890"));
  EXPECT_FALSE(std::filesystem::exists(FilePath("vozoviri.json")));
}

// 8-4-4-4-12 upper-case hex digits, of version 4 and the RFC 4122 variant.
bool IsGuidText(const std::string& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    char c = text[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return text[14] == '4' && std::string("89AB").find(text[19]) != std::string::npos;
}

TEST(DeviceIds, EachGuidIsNewAndInItsForm) {
  std::string first = FormatGuid(), second = FormatGuid();
  EXPECT_TRUE(IsGuidText(first)) << first;
  EXPECT_TRUE(IsGuidText(second)) << second;
  EXPECT_NE(first, second);
}

// The first device id read stays the process's, so each of these tests wants a process of its
// own, as ctest gives it.
TEST_F(CompanionFiles, TheDeviceIdIsMadeOnceThenReadAndTheFirstReadStands) {
  std::string id = GetDeviceId();
  EXPECT_TRUE(IsGuidText(id)) << id;
  EXPECT_EQ(ReadFile(FilePath("fuuid.json")), "{\n    \"ud\": \"" + id + "\"\n}");
  EXPECT_EQ(GetDeviceId(), id);  // read from the file, remembered
  WriteFile(FilePath("fuuid.json"), R"({"ud":"edited"})");
  EXPECT_EQ(GetDeviceId(), id);  // the first read stands
  EXPECT_EQ(ReadFile(FilePath("fuuid.json")), R"({"ud":"edited"})");  // and the file is only read

  // A deleted file makes a new id, written again.
  std::filesystem::remove(FilePath("fuuid.json"));
  std::string fresh = GetDeviceId();
  EXPECT_NE(fresh, id);
  EXPECT_EQ(ReadFile(FilePath("fuuid.json")), "{\n    \"ud\": \"" + fresh + "\"\n}");
}

TEST_F(CompanionFiles, AMalformedDeviceIdFileCountsAsMissing) {
  struct Case {
    const char* name;
    const char* content;
  } cases[] = {
      {"no JSON", "{\"ud\": "},
      {"empty", ""},
      {"an array", R"(["ud"])"},
      {"a number for ud", R"({"ud": 7})"},
      {"no ud", R"({"id": "x"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(FilePath("fuuid.json"), c.content);
    std::string id = GetDeviceId();
    EXPECT_TRUE(IsGuidText(id)) << id;
    EXPECT_EQ(ReadFile(FilePath("fuuid.json")), "{\n    \"ud\": \"" + id + "\"\n}");
  }
}

TEST_F(CompanionFiles, AnUnwritableDeviceIdFileGivesANewIdEachCall) {
  std::filesystem::create_directories(FilePath("fuuid.json"));  // neither readable as JSON nor writable
  std::string first = GetDeviceId(), second = GetDeviceId();
  EXPECT_TRUE(IsGuidText(first));
  EXPECT_TRUE(IsGuidText(second));
  EXPECT_NE(first, second);
}

TEST_F(CompanionFiles, TwoFirstCallsAtOnceAgreeOnOneId) {
  std::string a, b;
  std::thread one([&] { a = GetDeviceId(); }), two([&] { b = GetDeviceId(); });
  one.join();
  two.join();
  EXPECT_EQ(a, b);
  EXPECT_EQ(ReadFile(FilePath("fuuid.json")), "{\n    \"ud\": \"" + a + "\"\n}");
}

}  // namespace
