// The system folder, the temporary folder, whole-file copies, path queries, GUIDs and the
// 64-bit system's switches, as the acceleration session uses them.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "test_support.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempFolder;
using testsupport::WriteFile;

// PARVO_SYSROOT decides the system folder. With root R, GetSystemDirectoryA reports R/system32,
// and R/system32/drivers exists once the call has run. Only EXPECTs follow, so the unsetenv at the
// end always runs and later tests see no root.
TEST(SystemFolders, TheSystemFolderLiesUnderTheStandInRootAndHasItsDriversFolder) {
  TempFolder root("sysroot");
  setenv("PARVO_SYSROOT", root.Path().c_str(), 1);
  char buffer[MAX_PATH] = {};
  std::string expected = root / "system32";
  // The buffer starts zeroed and the call writes nothing into it. It returns the length plus one
  // for the terminator, which is the size it needs.
  EXPECT_EQ(GetSystemDirectoryA(buffer, 3), expected.size() + 1);  // too small: the size it needs
  EXPECT_EQ(buffer[0], 0);
  // On success, the count leaves out the terminator.
  EXPECT_EQ(GetSystemDirectoryA(buffer, MAX_PATH), expected.size());
  EXPECT_EQ(std::string(buffer), expected);
  EXPECT_TRUE(std::filesystem::is_directory(expected + "/drivers"));
  unsetenv("PARVO_SYSROOT");
}

// TMPDIR is given with a trailing slash, yet the expected path has a single separator before
// parvo-<euid> and ends in a slash. The folder is created with mode 0700.
TEST(SystemFolders, TheTemporaryFolderIsTheUsersOwn) {
  TempFolder base("tmpdir");
  setenv("TMPDIR", (base.Path() + "/").c_str(), 1);
  char buffer[MAX_PATH] = {};
  std::string expected = base / ("parvo-" + std::to_string(geteuid())) + "/";
  ASSERT_EQ(GetTempPathA(MAX_PATH, buffer), expected.size());
  EXPECT_EQ(std::string(buffer), expected);
  struct stat info;
  ASSERT_EQ(stat(expected.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // The second stat shows that GetTempPathA checks the mode on each call, not only when it creates
  // the folder.
  chmod(expected.c_str(), 0777);  // opened up by someone: closed again
  ASSERT_EQ(GetTempPathA(MAX_PATH, buffer), expected.size());
  ASSERT_EQ(stat(expected.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // 4 chars are too few, so the size needed, terminator included, comes back.
  EXPECT_EQ(GetTempPathA(4, buffer), expected.size() + 1);

  unsetenv("TMPDIR");
}

// Someone put a link, or a folder of another user, where the user's folder goes in the shared
// folder: the user's runtime folder serves instead, else a fresh folder of the process's own,
// and the debug output says why.
TEST(SystemFolders, ATemporaryFolderTakenByOthersIsReplacedByAPrivateOne) {
  // Four cases: the per-user folder is either a link or a folder owned by uid 4242, with
  // XDG_RUNTIME_DIR set or unset. reason is the text expected inside the parentheses of the debug
  // line.
  struct Case {
    const char* name;
    bool linked;  // else a folder of another user
    bool runtimeFolder;
    const char* reason;
  } cases[] = {
      {"a link, with a runtime folder", true, true, "it is no folder"},
      {"a link, without", true, false, "it is no folder"},
      {"another user's, with a runtime folder", false, true, "another user (uid 4242) owns it"},
      {"another user's, without", false, false, "another user (uid 4242) owns it"},
  };
  // Copied into a string because later setenv and unsetenv calls may overwrite the string getenv
  // returned. The runner's value is put back after the loop.
  const char* outerRuntime = std::getenv("XDG_RUNTIME_DIR");
  const std::string keptRuntime = outerRuntime ? outerRuntime : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // chown to another uid needs root, so an unprivileged run covers only the two link cases.
    if (!c.linked && geteuid() != 0) continue;  // only root can give a folder to another user
    TempFolder base("tmpdir"), runtime("runtime");
    setenv("TMPDIR", base.Path().c_str(), 1);
    if (c.runtimeFolder)
      setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    // The path GetTempPathA would otherwise use, without the trailing slash its result carries.
    std::string taken = base / ("parvo-" + std::to_string(geteuid()));
    if (c.linked) {
      // The link points at a real directory, so only a check that does not follow links can tell
      // it apart.
      std::filesystem::create_directory_symlink(runtime.Path(), taken);
    } else {
      ASSERT_EQ(mkdir(taken.c_str(), 0777), 0);
      ASSERT_EQ(chown(taken.c_str(), 4242, 4242), 0);
    }

    char buffer[MAX_PATH] = {};
    // Only the first call's stderr is captured, so the debug line can be compared whole.
    testing::internal::CaptureStderr();
    DWORD length = GetTempPathA(MAX_PATH, buffer);
    std::string said = testing::internal::GetCapturedStderr();
    ASSERT_GT(length, 0u);
    // Built from the returned length rather than from the terminator.
    std::string folder(buffer, length);
    if (c.runtimeFolder) {
      // With a runtime folder, the replacement is <XDG_RUNTIME_DIR>/parvo/. In the link cases,
      // that is also inside the link's target.
      EXPECT_EQ(folder, runtime / "parvo/");
    } else {
      // Without a runtime folder, a new folder is made beside the refused one: taken followed by a
      // dash, six characters and a slash, so 40 chars of taken give 48.
      EXPECT_EQ(folder.rfind(taken + "-", 0), 0u) << folder;
      EXPECT_EQ(folder.size(), taken.size() + 8);  // "-XXXXXX/"
    }
    struct stat info;
    // lstat rather than stat, so a link in the folder's place fails S_ISDIR instead of passing
    // through to its target.
    ASSERT_EQ(lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The line names the refused path, the reason and the chosen folder without its trailing
    // slash.
    EXPECT_EQ(said, "GetTempPathA: " + taken + " is refused (" + c.reason + "): using " +
                        folder.substr(0, folder.size() - 1) + " instead\n");

    // The same folder on the next call, said once.
    testing::internal::CaptureStderr();
    // The choice is kept: the second call returns the same folder and writes nothing to stderr.
    ASSERT_EQ(GetTempPathA(MAX_PATH, buffer), length);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(std::string(buffer, length), folder);
    std::filesystem::remove_all(folder);
    unsetenv("TMPDIR");  // the next case's folders are made where they were
  }
  // Restores the runner's XDG_RUNTIME_DIR, whichever way the cases left it.
  if (outerRuntime)
    setenv("XDG_RUNTIME_DIR", keptRuntime.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

TEST(FileCopies, ContentAndModeArriveWholeAndAnExistingFileIsKeptWhenAsked) {
  TempFolder folder("copies");
  // 200003 bytes ending in a distinct tail, so a copy that stops short shows up.
  WriteFile(folder / "from", std::string(200000, 'x') + "end");
  chmod((folder / "from").c_str(), 0640);
  ASSERT_TRUE(CopyFileA((folder / "from").c_str(), (folder / "to").c_str(), FALSE));
  EXPECT_EQ(ReadFile(folder / "to"), std::string(200000, 'x') + "end");
  struct stat info;
  ASSERT_EQ(stat((folder / "to").c_str(), &info), 0);
  // The destination takes the source's 0640 mode along with its content.
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  WriteFile(folder / "from", "new");
  // With bFailIfExists TRUE, an existing destination refuses the copy with ERROR_FILE_EXISTS.
  EXPECT_FALSE(CopyFileA((folder / "from").c_str(), (folder / "to").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  // The old length, not the new 3 bytes, shows that the refused copy left the file untouched.
  EXPECT_EQ(ReadFile(folder / "to").size(), 200003u);
  ASSERT_TRUE(CopyFileA((folder / "from").c_str(), (folder / "to").c_str(), FALSE));  // replaced
  EXPECT_EQ(ReadFile(folder / "to"), "new");

  // A missing source and a missing destination folder both report ERROR_FILE_NOT_FOUND.
  EXPECT_FALSE(CopyFileA((folder / "none").c_str(), (folder / "to2").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(CopyFileA((folder / "from").c_str(), (folder / "no/such/to").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A folder as the source fails, and no error code is checked.
  EXPECT_FALSE(CopyFileA(folder.Path().c_str(), (folder / "to3").c_str(), FALSE));  // a folder
  std::set<std::string> names;
  for (auto& entry : std::filesystem::directory_iterator(folder.Path())) names.insert(entry.path().filename());
  // None of the three failed copies left a file behind.
  EXPECT_EQ(names, (std::set<std::string>{"from", "to"}));  // no half copies
}

TEST(PathQueries, ExistenceAndTheLongFormOfDriveLetterPaths) {
  TempFolder folder("paths");
  WriteFile(folder / "game.exe", "x");
  // PathFileExistsA is true for a directory as well as for a file.
  EXPECT_TRUE(PathFileExistsA((folder / "game.exe").c_str()));
  EXPECT_TRUE(PathFileExistsA(folder.Path().c_str()));
  EXPECT_FALSE(PathFileExistsA((folder / "none.exe").c_str()));

  // The Unix path with C: in front and backslashes: /tmp/paths-1/game.exe becomes
  // C:\tmp\paths-1\game.exe.
  std::u16string drivePath = u"C:" + std::filesystem::path(folder / "game.exe").u16string();
  for (char16_t& c : drivePath)
    if (c == u'/') c = u'\\';
  WCHAR buffer[MAX_PATH] = {};
  // The drive path reaches the real file and comes back unchanged, counted without the terminator.
  // A 3-char buffer gets the size needed, terminator included.
  ASSERT_EQ(GetLongPathNameW(drivePath.c_str(), buffer, MAX_PATH), drivePath.size());
  EXPECT_EQ(std::u16string(buffer), drivePath);
  EXPECT_EQ(GetLongPathNameW(drivePath.c_str(), buffer, 3), drivePath.size() + 1);
  // A path that names no file gives 0 and ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(GetLongPathNameW((drivePath + u"x").c_str(), buffer, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Guids, EachIsNewAndOfVersionFour) {
  // The second call finds COM already initialized and returns S_FALSE. Each successful call needs
  // its own CoUninitialize, hence two.
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CoUninitialize();
  CoUninitialize();
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    GUID guid;
    ASSERT_EQ(CoCreateGuid(&guid), S_OK);
    // The standard random-GUID layout: the top nibble of Data3 is 4, and the top two bits of
    // Data4[0] are 10.
    EXPECT_EQ(guid.Data3 >> 12, 4);
    EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80);
    // The raw bytes in hex serve as the set key, so 100 distinct keys mean no GUID repeated.
    seen.insert(testsupport::ToHex(&guid, sizeof guid));
  }
  EXPECT_EQ(seen.size(), 100u);
  // A null output pointer is refused with E_INVALIDARG.
  EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}

TEST(SixtyFourBitSystem, TheSwitchesAreThereAndChangeNothing) {
  using Enable = BOOLEAN (*)(BOOLEAN);
  using Metrics = int (*)(int);
  // Both entry points are looked up by name through GetProcAddress. Turning redirection off with
  // FALSE reports success.
  auto enable = reinterpret_cast<Enable>(GetProcAddress(GetModuleHandleW(u"kernel32"), "Wow64EnableWow64FsRedirection"));
  ASSERT_NE(enable, nullptr);
  EXPECT_TRUE(enable(FALSE));
  auto metrics = reinterpret_cast<Metrics>(GetProcAddress(GetModuleHandleW(u"user32"), "GetSystemMetrics"));
  ASSERT_NE(metrics, nullptr);
  // GetSystemMetrics(SM_SERVERR2) reports 0.
  EXPECT_EQ(metrics(SM_SERVERR2), 0);
}

}  // namespace
