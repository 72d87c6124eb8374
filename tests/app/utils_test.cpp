/*
 * Checks the string, time and file helpers the application core uses: splitting on any of several
 * delimiter characters, the current Unix time, and whole-file and line-by-line reads and writes.
 * Failure cases are checked by return value, with missing folders standing for paths that cannot
 * be opened.
 */
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FileUtils.h"
#include "StringUtils.h"
#include "TimeUtils.h"
#include "test_support.h"

namespace {

// Any run of delimiter characters separates two pieces, so leading, trailing or repeated
// delimiters add nothing and text of delimiters only gives no pieces.
TEST(SplitStringTest, DelimitersNeverMakeEmptyPieces) {
  struct Case {
    const char* name;
    std::string text, delimiters;
    std::vector<std::string> pieces;
  } cases[] = {
      {"game list", "12||7|", "|", {"12", "7"}},
      {"leading and repeated", "|||1|2", "|", {"1", "2"}},
      {"only delimiters", "|||", "|", {}},
      {"empty", "", "|", {}},
      {"categories", "3,4", ",", {"3", "4"}},
      {"path", "C:\\games\\\\a.exe", "\\", {"C:", "games", "a.exe"}},
      {"several delimiters", "a,b|c", ",|", {"a", "b", "c"}},
      {"no delimiter in text", "abc", "|", {"abc"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> pieces;
    // The return value must equal the number of pieces when the vector starts empty.
    EXPECT_EQ(SplitString(c.text, c.delimiters, pieces), static_cast<int>(c.pieces.size())) << c.name;
    EXPECT_EQ(pieces, c.pieces) << c.name;
  }
}

// The count returned is the vector's whole size: "kept" alone makes an empty split return 1, and
// two more pieces make 3.
TEST(SplitStringTest, AppendsToWhatTheVectorHeld) {
  std::vector<std::string> pieces{"kept"};
  EXPECT_EQ(SplitString("", "|", pieces), 1);
  EXPECT_EQ(SplitString("12|7", "|", pieces), 3);
  EXPECT_EQ(pieces, (std::vector<std::string>{"kept", "12", "7"}));
}

// The value is bracketed between two std::time calls, and equality is allowed at both ends because
// all three may fall in the same second.
TEST(UnixTime, IsTheSystemClockInWholeSeconds) {
  auto before = static_cast<std::uint64_t>(std::time(nullptr));
  std::uint64_t now = GetUnixTime();
  auto after = static_cast<std::uint64_t>(std::time(nullptr));
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

TEST(FileHelpers, ReadWhatWasWrittenAndFailOnMissingFiles) {
  testsupport::TempFolder folder;
  std::string path = folder / "data.txt";
  EXPECT_TRUE(DirectoryExists(folder.Path()));
  EXPECT_FALSE(DirectoryExists(path));
  ASSERT_TRUE(WriteStringToFile(path, "one\r\ntwo\n\nfour"));
  EXPECT_FALSE(DirectoryExists(path));
  std::string text;
  ASSERT_TRUE(ReadFileToString(path, text));
  EXPECT_EQ(text, "one\r\ntwo\n\nfour");
  EXPECT_EQ(ReadFileLines(path), (std::map<int, std::string>{{1, "one\r"}, {2, "two"}, {3, ""}, {4, "four"}}));

  // Zeroed four bytes leave index 3 as a terminator after a read of 3 bytes.
  char buffer[4] = {};
  ASSERT_TRUE(ReadFileToBuffer(path, buffer, 3));
  EXPECT_EQ(std::string(buffer), "one");
  // Both bytes, including the NUL, are written, so the length argument rules and not the
  // terminator.
  ASSERT_TRUE(WriteBufferToFile(path, "\0\1", 2));
  ASSERT_TRUE(ReadFileToString(path, text));
  EXPECT_EQ(text, std::string("\0\1", 2));

  // The folder "none" does not exist, so the writes below fail as well: no folder is created on
  // the way.
  std::string missing = folder / "none/file";
  EXPECT_FALSE(ReadFileToString(missing, text));
  EXPECT_FALSE(ReadFileToString(folder.Path(), text));  // a folder opens but does not read
  EXPECT_FALSE(ReadFileToBuffer(missing, buffer, 1));
  EXPECT_FALSE(WriteStringToFile(missing, "x"));
  EXPECT_FALSE(WriteBufferToFile(missing, "x", 1));
  // A missing file yields an empty map rather than a failure flag.
  EXPECT_TRUE(ReadFileLines(missing).empty());
}

}  // namespace
