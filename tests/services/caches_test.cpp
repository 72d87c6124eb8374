/*
 * Checks how the two cache files are read and written. ParseRegionChoices fills a map keyed by
 * game name from an array, an object of entries or null, and ParseGamePaths fills a map keyed by
 * the outer id. Entries read before a malformed one stay in the map, while the result still says
 * Malformed. The writers emit compact JSON in the map's key order, a missing file reads as
 * Missing, and a failed file replace leaves the old content with no extra file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CacheFiles.h"
#include "test_support.h"
#include "win32/testing.h"

namespace {

TEST(RegionCache, EntriesAsTheReaderTakesThem) {
  struct Case {
    const char* name;
    const char* content;
    CacheRead result;
    size_t entries;  // read into the map, also before a malformed one
  };
  // A real id is cut toward zero (3.9 gives 3) and a boolean id is taken, but a string id is
  // refused. So are 1e300 and 4294967296, one past the largest 32-bit unsigned value. Trailing
  // text after a complete value is ignored.
  const Case cases[] = {
      {"array", R"([{"cats":{"catename":"华东","id":3},"gname":"A"},{"cats":{"catename":"x","id":4},"gname":"B"}])",
       CacheRead::Read, 2},
      {"empty array", "[]", CacheRead::Read, 0},
      {"null", "null", CacheRead::Read, 0},
      {"object of entries", R"({"b":{"cats":{"catename":"x","id":1},"gname":"B"},"a":{"cats":{"catename":"y","id":2},"gname":"A"}})",
       CacheRead::Read, 2},
      {"text after the value", R"([{"cats":{"catename":"x","id":1},"gname":"A"}] trailing)", CacheRead::Read, 1},
      {"real id cut", R"([{"cats":{"catename":"x","id":3.9},"gname":"A"}])", CacheRead::Read, 1},
      {"boolean id", R"([{"cats":{"catename":"x","id":true},"gname":"A"}])", CacheRead::Read, 1},
      {"string id", R"([{"cats":{"catename":"x","id":"3"},"gname":"A"}])", CacheRead::Malformed, 0},
      {"id out of range", R"([{"cats":{"catename":"x","id":1e300},"gname":"A"}])", CacheRead::Malformed, 0},
      {"integer out of range", R"([{"cats":{"catename":"x","id":4294967296},"gname":"A"}])", CacheRead::Malformed, 0},
      {"missing name", R"([{"cats":{"catename":"x","id":1},"gname":"A"},{"cats":{"catename":"x","id":1}}])",
       CacheRead::Malformed, 1},
      {"a lone number", "5", CacheRead::Malformed, 0},
      {"empty file", "", CacheRead::Malformed, 0},
      {"no json", "garbage", CacheRead::Malformed, 0},
  };
  for (const Case& c : cases) {
    std::map<std::u16string, RegionInfo> choices;
    // A fresh map for each case, so the size counts only what this content added.
    EXPECT_EQ(ParseRegionChoices(c.content, choices), c.result) << c.name;
    EXPECT_EQ(choices.size(), c.entries) << c.name;
  }
}

TEST(RegionCache, TheLastEntryOfANameWinsAndTextsComeBackWide) {
  std::map<std::u16string, RegionInfo> choices;
  ASSERT_EQ(ParseRegionChoices(R"([{"cats":{"catename":"a","id":1},"gname":"游戏"},
                                   {"cats":{"catename":"华南","id":2},"gname":"游戏"}])",
                               choices),
            CacheRead::Read);
  // Both entries share a name, so the later one overwrites the earlier: id 2, with its Chinese
  // name returned as UTF-16.
  ASSERT_EQ(choices.size(), 1u);
  EXPECT_EQ(choices[u"游戏"].id, 2);
  EXPECT_EQ(choices[u"游戏"].name, u"华南");
}

TEST(GamePathCache, KeyedByIdWithTheInnerIdKept) {
  std::map<int, GamePathInfo> paths;
  // The map is keyed by the outer id 5 while the value keeps the inner sga id 6, so the two may
  // differ.
  ASSERT_EQ(ParseGamePaths(R"([{"id":5,"sga":{"gamespth":"C:\\games\\a.exe","id":6}}])", paths), CacheRead::Read);
  ASSERT_EQ(paths.count(5), 1u);
  EXPECT_EQ(paths[5].id, 6);
  EXPECT_EQ(paths[5].path, u"C:\\games\\a.exe");
  paths.clear();
  // An outer id given as text is malformed, but the first entry, read before it, stays: size 1.
  EXPECT_EQ(ParseGamePaths(R"([{"id":5,"sga":{"gamespth":"a","id":5}},{"id":"6","sga":{"gamespth":"b","id":6}}])",
                           paths),
            CacheRead::Malformed);
  EXPECT_EQ(paths.size(), 1u);
}

TEST(CacheFiles, WrittenCompactInKeyOrderAndReadBack) {
  testsupport::TempFolder folder("parvo-caches");
  std::map<std::u16string, RegionInfo> choices{{u"乙", {2, u"华南"}}, {u"A", {1, u"a\"b"}}};
  // The map orders its keys by code units, so "A" (0x41) is written before "乙" (0x4E59). The quote
  // in the name is escaped as \".
  ASSERT_TRUE(WriteRegionChoices(folder / "ca.data", choices));
  EXPECT_EQ(testsupport::ReadFile(folder / "ca.data"),
            R"([{"cats":{"catename":"a\"b","id":1},"gname":"A"},{"cats":{"catename":"华南","id":2},"gname":"乙"}])");
  std::map<std::u16string, RegionInfo> read;
  ASSERT_EQ(ReadRegionChoices(folder / "ca.data", read), CacheRead::Read);
  EXPECT_EQ(read[u"乙"].name, u"华南");

  std::map<int, GamePathInfo> paths{{12, {12, u"/opt/游戏/x"}}, {3, {3, u"y"}}};
  ASSERT_TRUE(WriteGamePaths(folder / "cagg.data", paths));
  // Integer keys come out in numeric order, 3 before 12, not in text order.
  EXPECT_EQ(testsupport::ReadFile(folder / "cagg.data"),
            R"([{"id":3,"sga":{"gamespth":"y","id":3}},{"id":12,"sga":{"gamespth":"/opt/游戏/x","id":12}}])");

  std::map<int, GamePathInfo> none;
  // An absent file is Missing, not Malformed, and the map stays empty.
  EXPECT_EQ(ReadGamePaths(folder / "missing", none), CacheRead::Missing);
  ASSERT_TRUE(WriteGamePaths(folder / "empty.data", none));
  // An empty map is written as an empty array.
  EXPECT_EQ(testsupport::ReadFile(folder / "empty.data"), "[]");
}

TEST(CacheFiles, AFailedWriteLeavesTheOldContent) {
  testsupport::TempFolder folder("parvo-caches");
  std::map<int, GamePathInfo> paths{{1, {1, u"a"}}};
  ASSERT_TRUE(WriteGamePaths(folder / "cagg.data", paths));
  std::string before = testsupport::ReadFile(folder / "cagg.data");
  // Only the next file replace fails, so the write that follows returns false.
  win32test::FailNextFileReplace();
  paths[2] = {2, u"b"};
  EXPECT_FALSE(WriteGamePaths(folder / "cagg.data", paths));
  EXPECT_EQ(testsupport::ReadFile(folder / "cagg.data"), before);
  // One entry in the folder means the failed write left no second file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), std::filesystem::directory_iterator()), 1);
}

}  // namespace
