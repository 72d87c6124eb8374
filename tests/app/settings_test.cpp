/*
 * Exercises CINIConfig and the sys.ini helpers, each test in a temporary working folder. The
 * Settings fixture switches the current path to its folder in SetUp and, after dropping the open
 * config, restores it in TearDown, so the config's path and the free helpers such as GetUserId and
 * SetToken all reach the fixture's sys.ini. The tests cover first-run defaults and the file's
 * mode, key order kept by Set, lenient reading of hand edits, and refusal of malformed, oversized
 * and non-regular files. They also cover saving by replacement, with its in-place and symlink
 * paths, length limits on sign-in values, and setting, saving and reloading from several threads
 * at once.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CINIConfig.h"
#include "DefaultSettings.h"
#include "SessionSettings.h"
#include "test_support.h"
#include "win32/testing.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempFolder;
using testsupport::WriteFile;

// The exact bytes of the defaults file, with CRLF line ends and keys in the order they are
// written; the softname value is compared byte for byte.
const std::string kFirstRun =
    "[config]\r\n"
    "gamelist=\r\n"
    "token=\r\n"
    "username=\r\n"
    "rtime=\r\n"
    "softname=Parvo\xBC\xD3\xCB\xD9\xC6\xF7\r\n"
    "softversion=1.1\r\n";

// Each test works in a folder of its own, which it makes the working folder, as start-up does.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.Path());
  }
  void TearDown() override {
    // The config is destroyed first, while the working folder is still the fixture's.
    config_.reset();
    std::filesystem::current_path(previous_);
  }
  // Destroys any earlier config before making a new one, so at most one exists at a time; a
  // reference returned earlier is invalid after the next call.
  CINIConfig& Open() {
    config_.reset();
    config_ = std::make_unique<CINIConfig>();
    return *config_;
  }
  std::string File() const { return ReadFile(folder_ / "sys.ini"); }

  TempFolder folder_;
  std::filesystem::path previous_;
  std::unique_ptr<CINIConfig> config_;
};

TEST_F(Settings, FirstRunWritesTheDefaultsOwnerOnlyAndASecondRunChangesNothing) {
  CINIConfig& first = Open();
  // The path is the working folder plus sys.ini, and the working folder is the fixture's.
  EXPECT_EQ(first.GetPath(), folder_ / "sys.ini");
  WriteDefaultSettings(first);
  EXPECT_EQ(File(), kFirstRun);
  struct stat status;
  ASSERT_EQ(stat((folder_ / "sys.ini").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(first.Get("config.softversion", ""), "1.1");
  EXPECT_EQ(GetUserId(), "");

  // A file already present is kept byte for byte: no missing key is added, so gamelist falls back
  // to the caller's default.
  WriteFile(folder_ / "sys.ini", "[config]\r\nsoftversion=2.0\r\n");
  WriteDefaultSettings(Open());
  EXPECT_EQ(File(), "[config]\r\nsoftversion=2.0\r\n");
  EXPECT_EQ(config_->Get("config.softversion", ""), "2.0");
  EXPECT_EQ(config_->Get("config.gamelist", "missing"), "missing");
}

TEST_F(Settings, SetKeepsAKeysPlaceAndAppendsNewKeys) {
  CINIConfig& config = Open();
  WriteDefaultSettings(config);
  // token keeps its place among the defaults, and the new userid is appended after softversion.
  config.Set("config.token", "t1");
  config.Set("config.userid", "42");
  ASSERT_TRUE(config.Save());
  EXPECT_EQ(File(),
            "[config]\r\ngamelist=\r\ntoken=t1\r\nusername=\r\nrtime=\r\nsoftname=Parvo\xBC\xD3\xCB\xD9\xC6\xF7\r\n"
            "softversion=1.1\r\nuserid=42\r\n");
}

TEST_F(Settings, GettersSeeAnEditByAnotherProgramTrimmed) {
  WriteDefaultSettings(Open());
  // Comment and blank lines, LF line ends, and spaces around keys and values must all be accepted:
  // "  userid =  7 " reads as 7. The getters reread the file changed under them.
  WriteFile(folder_ / "sys.ini", "; edited by hand\n\n[config]\n  userid =  7 \ndqtime=2030-01-01\r\nwx_logo=http://a/b\n");
  EXPECT_EQ(GetUserId(), "7");
  EXPECT_EQ(GetExpireTime(), "2030-01-01");
  EXPECT_EQ(GetWxLogo(), "http://a/b");
  EXPECT_EQ(GetToken(), "");
}

TEST_F(Settings, AMalformedFileFailsWholeAndTheTreeKeepsWhatItHad) {
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"token twice", "[config]\ntoken=a\ntoken=b\n"},
      {"no equals sign", "[config]\ntoken\n"},
      {"no key", "[config]\n=value\n"},
      {"open bracket", "[config\ntoken=a\n"},
      {"section twice", "[config]\ntoken=a\n[config]\nuserid=b\n"},
  };
  CINIConfig& config = Open();
  // A value only in memory, which no failed Load may drop.
  config.Set("config.userid", "in-memory");
  for (const auto& c : cases) {
    WriteFile(folder_ / "sys.ini", c.text);
    EXPECT_FALSE(config.Load()) << c.name;
    EXPECT_EQ(config.Get("config.userid", ""), "in-memory") << c.name;
  }
  // A missing file also fails Load, and GetUserId then returns the in-memory value, so the helpers
  // read through this same config.
  std::filesystem::remove(folder_ / "sys.ini");
  EXPECT_FALSE(config.Load());
  EXPECT_EQ(GetUserId(), "in-memory");
}

// A settings file of megabytes is nobody's settings: reading and parsing it at every load
// would cost each start seconds and memory. It cannot be read, and start-up leaves it alone.
TEST_F(Settings, AFileLargerThanFourMebibytesIsNotReadAndIsKept) {
  const std::string head = "[config]\ntoken=from-file\nwx_logo=";
  struct Case {
    const char* name;
    size_t size;
    bool read;
  } cases[] = {{"4 MiB", 4u << 20, true}, {"one byte more", (4u << 20) + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds a file of exactly c.size bytes: the 33-byte head, c.size - 34 'x' characters and a
    // newline, so 4194304 gives 4194270 x's.
    std::string text = head + std::string(c.size - head.size() - 1, 'x') + "\n";
    WriteFile(folder_ / "sys.ini", text);
    CINIConfig& config = Open();
    config.Set("config.token", "in-memory");
    ::testing::internal::CaptureStderr();
    WriteDefaultSettings(config);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(config.Get("config.token", ""), c.read ? "from-file" : "in-memory");
    // The oversized file is neither shortened nor rewritten.
    EXPECT_EQ(std::filesystem::file_size(folder_ / "sys.ini"), c.size);
    // The trace log's lines go to standard error as well.
    EXPECT_EQ(said.find("[ERROR] settings: " + (folder_ / "sys.ini") +
                        " is not read: it holds more than 4194304 bytes") != std::string::npos,
              !c.read)
        << said;
  }
}

TEST_F(Settings, ASignInValueLongerThanTheBoundIsNotStored) {
  WriteDefaultSettings(Open());
  // 4096 bytes is the longest value stored.
  SetToken(std::string(4096, 't'));
  EXPECT_EQ(GetToken(), std::string(4096, 't'));
  // Each setter is given 4097 bytes; afterwards every key reads empty rather than keeping an
  // earlier value, as the token shows.
  for (auto set : {SetToken, SetUserId, SetUserName, SetWxLogo, SetExpireTime}) set(std::string(4097, 'v'));
  EXPECT_EQ(GetToken(), "");
  EXPECT_EQ(GetUserId(), "");
  EXPECT_EQ(GetUserName(), "");
  EXPECT_EQ(GetWxLogo(), "");
  EXPECT_EQ(GetExpireTime(), "");
  // The file stays small, so none of the long values reached disk.
  EXPECT_LT(File().size(), 1024u);
}

TEST_F(Settings, TreesTheWriterCannotFormAreNotSaved) {
  CINIConfig& config = Open();
  // Add, unlike Set, makes a second token node, which Save refuses; no file is created.
  config.Add("config.token", "a");
  config.Add("config.token", "b");
  EXPECT_FALSE(config.Save());
  EXPECT_FALSE(std::filesystem::exists(folder_ / "sys.ini"));
}

TEST_F(Settings, AFailedRenameLeavesTheOldFileWholeAndNoTemporaryFile) {
  WriteDefaultSettings(Open());
  config_->Set("config.token", "secret");
  // Only the next replace fails: the old file stays whole, the folder holds sys.ini alone (no
  // temporary is left behind), and the second Save succeeds.
  win32test::FailNextFileReplace();
  EXPECT_FALSE(config_->Save());
  EXPECT_EQ(File(), kFirstRun);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.Path()), std::filesystem::directory_iterator()),
            1);
  EXPECT_TRUE(config_->Save());
  EXPECT_NE(File().find("token=secret\r\n"), std::string::npos);
}

TEST_F(Settings, ALinkedFileHasItsTargetReplacedAndTheLinkStays) {
  std::filesystem::create_directories(folder_ / "kept");
  struct Case {
    const char* what;
    bool targetExists;
  } cases[] = {{"a link to a file", true}, {"a link to a file not made yet", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // filesystem::remove returns false without throwing when a path is missing, so the first pass
    // needs no check.
    std::filesystem::remove(folder_ / "kept/settings.ini");
    std::filesystem::remove(folder_ / "sys.ini");
    if (c.targetExists) WriteFile(folder_ / "kept/settings.ini", "[config]\r\nuserid=1\r\n");
    // A relative link, resolved from the link's own folder.
    std::filesystem::create_symlink("kept/settings.ini", folder_ / "sys.ini");
    WriteDefaultSettings(Open());
    // The file is read right after this, so the setter saves as well as setting the value.
    SetToken("t2");
    EXPECT_TRUE(std::filesystem::is_symlink(folder_ / "sys.ini"));
    std::string target = ReadFile(folder_ / "kept/settings.ini");
    EXPECT_NE(target.find("token=t2\r\n"), std::string::npos) << target;
    // The target's old keys survive only when there was a target to load.
    EXPECT_EQ(target.find("userid=1\r\n") != std::string::npos, c.targetExists) << target;
    struct stat status;
    ASSERT_EQ(stat((folder_ / "kept/settings.ini").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The temporary file is not left in the target's folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_ / "kept"), std::filesystem::directory_iterator()),
              1);
  }
}

// A FIFO in the file's place, or a link to one: reading would wait for a writer, replacing it
// would take it away from whoever reads it. It counts as a file that cannot be read or written.
TEST_F(Settings, AFileThatIsNoRegularFileIsNeitherReadNorReplaced) {
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "a link to a FIFO" : "a FIFO");
    std::filesystem::remove(folder_ / "sys.ini");
    std::filesystem::remove(folder_ / "fifo");
    // Made under another name first, so it can be moved into place or linked to.
    ASSERT_EQ(mkfifo((folder_ / "fifo").c_str(), 0600), 0);
    if (linked)
      std::filesystem::create_symlink("fifo", folder_ / "sys.ini");
    else
      std::filesystem::rename(folder_ / "fifo", folder_ / "sys.ini");
    CINIConfig& config = Open();
    WriteDefaultSettings(config);  // returns at once: the file "exists", so no defaults
    // Load must fail instead of blocking for a writer, and Save must fail without putting a
    // regular file in the FIFO's place.
    EXPECT_FALSE(config.Load());
    config.Set("config.token", "t");
    EXPECT_FALSE(config.Save());
    EXPECT_TRUE(std::filesystem::is_fifo(folder_ / "sys.ini"));
    EXPECT_EQ(std::filesystem::is_symlink(folder_ / "sys.ini"), linked);
  }
}

// A folder the user may not write with a sys.ini the user may write: the file is rewritten in
// place. The saver runs as a user of its own (nobody) when the test runs as root, whom no mode
// stops.
TEST(SettingsFolder, AFolderThatRefusesTheTemporaryFileHasTheFileRewrittenInPlace) {
  struct Case {
    const char* what;
    mode_t fileMode;
    bool saved;
  } cases[] = {{"the file writable", 0666, true}, {"the file not writable either", 0644, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // TempFolder with a name prefix; the folder's mode is changed below.
    TempFolder base("parvo-settings");
    std::string folder = base / "program";
    std::filesystem::create_directories(folder);
    std::string child = base / "app_test_child";
    testsupport::CopyExecutable(APP_TEST_CHILD, child);
    WriteFile(folder + "/sys.ini", "[config]\r\ntoken=old\r\n");
    ASSERT_EQ(chmod((folder + "/sys.ini").c_str(), c.fileMode), 0);
    // The base folder and the child must be reachable and runnable by the user the saver runs as.
    for (const std::string& path : {base.Path(), child}) ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    // With the folder at 0555, no temporary file can be created beside sys.ini.
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    struct stat before {};
    ASSERT_EQ(stat((folder + "/sys.ini").c_str(), &before), 0);

    std::vector<std::string> command = {child, "save-settings", "config.token", "new"};
    // uid and gid 65534 (nobody), which the folder and file modes do restrict, unlike root.
    if (geteuid() == 0)
      command.insert(command.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    testsupport::RunResult result = testsupport::Run(command, folder);
    // Made writable again so that the temporary folder can be removed.
    chmod(folder.c_str(), 0755);

    EXPECT_NE(result.output.find(c.saved ? "saved=1" : "saved=0"), std::string::npos) << result.output << result.errors;
    std::string file = ReadFile(folder + "/sys.ini");
    EXPECT_EQ(file, c.saved ? "[config]\r\ntoken=new\r\n" : "[config]\r\ntoken=old\r\n");
    struct stat after {};
    ASSERT_EQ(stat((folder + "/sys.ini").c_str(), &after), 0);
    // The inode is unchanged, so the file was rewritten in place, not replaced.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    // A failed save says so in the trace log, whose lines go to standard error as well.
    EXPECT_EQ(result.errors.find("[ERROR] settings: " + folder + "/sys.ini not saved (error 5)") != std::string::npos,
              !c.saved)
        << result.errors;
  }
}

TEST_F(Settings, LogoutLeavesTheSignInKeysPresentAndEmpty) {
  WriteDefaultSettings(Open());
  SetUserName("13800000000");
  SetUserId("42");
  SetExpireTime("2030");
  SetWxLogo("http://logo");
  SetToken("jwt");
  // Emptying the values must keep every key in the file with an empty value.
  for (auto set : {SetUserName, SetUserId, SetExpireTime, SetWxLogo, SetToken}) set("");
  std::string file = File();
  for (const char* key : {"username=\r\n", "userid=\r\n", "dqtime=\r\n", "wx_logo=\r\n", "token=\r\n"})
    EXPECT_NE(file.find(key), std::string::npos) << key;

  SetUserName("someone");
  SetToken("jwt");
  // Clears the sign-in keys in one call; the username and token read empty afterwards.
  EXPECT_TRUE(ClearLoginKeys());
  EXPECT_EQ(GetUserName(), "");
  EXPECT_EQ(GetToken(), "");
}

TEST_F(Settings, RequiredReadsSayNoSuchNode) {
  CINIConfig& config = Open();
  WriteDefaultSettings(config);
  std::string value, error;
  EXPECT_TRUE(config.GetRequired("config.softversion", value, error));
  EXPECT_EQ(value, "1.1");
  EXPECT_FALSE(config.GetRequired("config.nothing", value, error));
  EXPECT_EQ(error, "No such node");
  std::vector<std::string> values;
  EXPECT_TRUE(config.GetChildValues("config", values, error));
  // Values of the children of config in file order: the six defaults, with softversion last.
  EXPECT_EQ(values, (std::vector<std::string>{"", "", "", "", "Parvo\xBC\xD3\xCB\xD9\xC6\xF7", "1.1"}));
  // Cleared so that the message checked below can only come from this call.
  error.clear();
  EXPECT_FALSE(config.GetChildValues("other", values, error));
  EXPECT_EQ(error, "No such node");
}

// Writers set their own key and save while readers reload: a reload between another thread's
// set and its save would drop that key from memory and from the next file.
TEST_F(Settings, ConcurrentSetAndSaveWithReloadsLoseNoKey) {
  CINIConfig& config = Open();
  WriteDefaultSettings(config);
  constexpr int kWriters = 4, kKeysEach = 25;
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&config, w] {
      for (int k = 0; k < kKeysEach; ++k) {
        // Holding the lock across Set and Save keeps another thread's reload from landing between
        // them; it is released at the end of each iteration.
        auto lock = config.Lock();
        config.Set("config.k" + std::to_string(w) + "_" + std::to_string(k), "v");
        config.Save();
      }
    });
  }
  for (int r = 0; r < 2; ++r)
    threads.emplace_back([] {
      // Each call may reload the file while the writers are busy.
      for (int i = 0; i < 50; ++i) GetUserId();
    });
  threads.emplace_back([] {
    // This setter takes no lock of the test's own, so it competes with the locked writers.
    for (int i = 0; i < 20; ++i) SetUserId(std::to_string(i));
  });
  for (auto& thread : threads) thread.join();
  // Reloads from disk, so each of the 100 keys is checked both in memory and in the file.
  ASSERT_TRUE(config.Load());
  std::string file = File();
  for (int w = 0; w < kWriters; ++w)
    for (int k = 0; k < kKeysEach; ++k) {
      std::string key = "k" + std::to_string(w) + "_" + std::to_string(k);
      EXPECT_EQ(config.Get("config." + key, ""), "v") << key;
      EXPECT_NE(file.find("\r\n" + key + "=v\r\n"), std::string::npos) << key;
    }
  // 19 is the last value that thread wrote.
  EXPECT_EQ(GetUserId(), "19");
}

}  // namespace
