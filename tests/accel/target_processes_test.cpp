#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TargetProcesses.h"
#include "test_support.h"

namespace {

using Names = std::vector<std::string>;

TEST(TargetProcesses, TheListIsSplitAtCommasAndTrimmed) {
  struct Case {
    const char* text;
    Names names;
  } cases[] = {
      {" a.exe ,\tb.exe\r\n", {"a.exe", "b.exe"}},
      {"", {}},
      {",,,", {}},
      {", \t ,\r\n,", {}},
      {"game.exe,game.exe", {"game.exe", "game.exe"}},
      {"my game.exe", {"my game.exe"}},  // inner blanks stay
      {",launcher.exe,,bin\\Game.EXE,", {"launcher.exe", "bin\\Game.EXE"}},
      {"\va.exe\v", {"\va.exe\v"}},  // only the four blanks are trimmed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitProcessList(c.text), c.names);
  }
  EXPECT_EQ(TrimWhitespace(" \t\r\n x y \n"), "x y");
}

TEST(TargetProcesses, NamesMatchPathTailsWithoutRegardToAsciiCase) {
  struct Case {
    const char* path;
    Names names;
    bool target;
  } cases[] = {
      {"C:\\games\\x\\game.exe", {"Game.EXE"}, true},
      {"C:\\x\\minigame.exe", {"game.exe"}, true},  // no separator check
      {"C:\\games\\bin\\game.exe", {"bin\\game.exe"}, true},
      {"C:\\games\\lib\\game.exe", {"bin\\game.exe"}, false},
      {"C:\\x\\game.exe", {"other.exe", "launcher.exe"}, false},
      {"C:\\x\\game.exe", {"other.exe", "GAME.exe"}, true},
      {"a.exe", {"xa.exe"}, false},  // longer than the path
      {"", {"a"}, false},  // a path that could not be queried
      {"system", {"system"}, true},
      {"system", {"SYSTEM"}, true},
      {"system", {"tem"}, true},
      {"C:\\Spiele\\\xC3\x89LITE.exe", {"\xC3\xA9lite.exe"}, false},  // only ASCII letters fold
      {"C:\\Spiele\\\xC3\xA9lite.EXE", {"\xC3\xA9lite.exe"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(MatchesTargetName(c.path, c.names), c.target);
  }
}

TEST(TargetProcesses, WideTextIsConvertedUnitByUnit) {
  struct Case {
    std::u16string text;
    const char* hex;
  } cases[] = {
      {u"A", "41"},
      {u"\u00E9", "c3a9"},
      {u"\u4E2D", "e4b8ad"},
      {u"\uFFFF", "efbfbd"},
      {u"\uFFFE", "efbfbd"},
      {u"\U0001F600", "efbfbdefbfbd"},  // outside the Basic Multilingual Plane: two replacements
      {std::u16string(u"a\0b", 3), "610062"},
      {u"\u07FF\u0800", "dfbfe0a080"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(testsupport::ToHex(Utf16ToUtf8(c.text)), c.hex);
  }
  // And so such a path never matches the four-byte form of its character.
  EXPECT_FALSE(MatchesTargetName(Utf16ToUtf8(u"C:\\\U0001F600.exe"), {"\xF0\x9F\x98\x80.exe"}));
}

}  // namespace
