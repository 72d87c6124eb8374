/*
 * Tests the layer's file calls against real files in a temporary folder: attributes,
 * FindFirstFileA lookups and whole-file replacement through win32::ReplaceFileContent. Files are
 * made or changed with POSIX calls and testsupport helpers, then checked through the Windows
 * calls.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "win32/file_replace.h"
#include "test_support.h"
#include "win32/testing.h"

namespace {

using testsupport::ReadFile;

class Files : public ::testing::Test {
 protected:
  testsupport::TempFolder temporary_{"win32-files"};
  // Declared after temporary_, so the folder already exists when its path is read.
  std::filesystem::path folder_{temporary_.Path()};
};

TEST_F(Files, AttributesTellFoldersFilesReadOnlyAndMissing) {
  std::string file = (folder_ / "f").string();
  testsupport::WriteFile(file, "x");
  // Each attribute value is compared whole: a folder is DIRECTORY alone and a plain file NORMAL
  // alone.
  EXPECT_EQ(GetFileAttributesA(folder_.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesA(file.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
  // Removing write permission is what makes the wide call report READONLY.
  chmod(file.c_str(), 0444);
  EXPECT_EQ(GetFileAttributesW(std::filesystem::path(file).u16string().c_str()),
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesA((folder_ / "none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Files, FindFirstFileFindsFilesAndFoldersByName) {
  std::string file = (folder_ / "game_7.png").string();
  testsupport::WriteFile(file, "12345");
  WIN32_FIND_DATAA data;
  HANDLE found = FindFirstFileA(file.c_str(), &data);
  ASSERT_NE(found, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(data.cFileName, "game_7.png");
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(FindClose(found));
  // A search handle that is already closed is refused on a second close.
  EXPECT_FALSE(FindClose(found));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  found = FindFirstFileA(folder_.c_str(), &data);
  ASSERT_NE(found, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  FindClose(found);

  EXPECT_EQ(FindFirstFileA((folder_ / "none").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Wildcards are not expanded: a pattern is rejected as an invalid name instead of being
  // searched.
  EXPECT_EQ(FindFirstFileA((folder_ / "*.png").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
}

TEST_F(Files, ReplacingContentKeepsTheModeAndSurvivesAFailedRename) {
  std::string path = (folder_ / "settings").string();
  struct stat status;
  // With the last argument true the file gets mode 0600; with false, 0644.
  ASSERT_TRUE(win32::ReplaceFileContent(path.c_str(), "old", 3, true));
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // Makes the next replacement fail; the old content must survive, and the folder must still hold
  // only that one file, with nothing left beside it.
  win32test::FailNextFileReplace();
  EXPECT_FALSE(win32::ReplaceFileContent(path.c_str(), "new", 3, true));
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator()), 1);
  ASSERT_TRUE(win32::ReplaceFileContent(path.c_str(), "shared", 6, false));
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
  EXPECT_EQ(ReadFile(path), "shared");
  // A missing parent folder fails with ERROR_PATH_NOT_FOUND.
  EXPECT_FALSE(win32::ReplaceFileContent((folder_ / "none/settings").c_str(), "x", 1, true));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

}  // namespace
