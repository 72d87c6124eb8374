/*
 * Checks GameInfo's reference counting of its icon and CApp's guarded state. CountingBitmap
 * implements the bitmap interface with an atomic counter that AddRef and Release move but that
 * never frees anything, so each case can read the count while its records live and again after
 * they are gone, when it must be back at 1. MakeGame fills every field of a record and adds one
 * reference for the icon it stores. The CApp tests cover the instance's lifetime, getters that
 * return copies, setters that replace whole values, and readers and writers running in parallel.
 */
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "CApp.h"
#include "GameInfo.h"

namespace {

// A bitmap that counts its references and is never freed by them, so a test can read the count
// after every record is gone.
class CountingBitmap : public SOUI::IBitmap {
 public:
  // Both return the new count; reaching 0 deletes nothing, because every CountingBitmap lives on a
  // test's stack.
  long AddRef() override { return ++references; }
  long Release() override { return --references; }
  int Width() const override { return 1; }
  int Height() const override { return 1; }
  // Starts at 1, so a balanced test ends at 1, not 0.
  std::atomic<long> references{1};  // the creator's
};

// The AddRef is the reference the returned record owns: after MakeGame(7, &icon) the count is 2,
// and destroying the record must bring it back to 1.
GameInfo MakeGame(int id, SOUI::IBitmap* icon) {
  GameInfo game;
  // The last character is the id's last digit: id 7 gives "游戏7", and id 17 would give the same
  // name.
  game.name = u"游戏" + std::u16string(1, static_cast<char16_t>(u'0' + id % 10));
  game.iconUrl = u"http://icons/" + game.name;
  game.createTime = u"2024";
  game.processNames = "a.exe,b.exe";
  game.twoCates = "x";
  game.topCateIds = {"1", "2"};
  game.orderKey = u"1700000000";
  game.id = id;
  game.type = 3;
  // A null icon is allowed and adds no reference.
  if (icon) icon->AddRef();
  game.icon = icon;
  game.regions = {{1, u"华东"}, {2, u"华南"}};
  game.exePath = u"C:\\games\\a.exe";
  return game;
}

// Covers every text and list field; icon and the numeric fields are left out because a move is not
// expected to clear them.
bool TextsAndListsEmpty(const GameInfo& g) {
  return g.name.empty() && g.iconUrl.empty() && g.createTime.empty() && g.processNames.empty() && g.twoCates.empty() &&
         g.topCateIds.empty() && g.orderKey.empty() && g.regions.empty() && g.exePath.empty();
}

TEST(GameInfoRecord, CopiesAndMovesShareTheIconAndBalanceItsCount) {
  struct Case {
    const char* name;
    // Runs with a record that holds the icon; returns the count while the records it made live.
    std::function<long(GameInfo& source, CountingBitmap& icon)> run;
    long expectedWhileAlive;
  } cases[] = {
      {"copy", [](GameInfo& s, CountingBitmap& i) {
         // 3 is the creator's reference, the source's and the copy's. The edits below show that
         // texts and regions are copied deeply.
         GameInfo copy(s);
         EXPECT_EQ(copy.icon, &i);
         EXPECT_EQ(copy.name, s.name);
         copy.name = u"changed";
         copy.regions[0].name = u"changed";
         EXPECT_NE(s.name, u"changed");
         EXPECT_EQ(s.regions[0].name, u"华东");
         return i.references.load();
       }, 3},
      {"move keeps the source's icon and empties its texts", [](GameInfo& s, CountingBitmap& i) {
         // The moved-from record keeps its icon, and the new record adds a reference of its own,
         // so the count is 3, not 2.
         GameInfo moved(std::move(s));
         EXPECT_TRUE(TextsAndListsEmpty(s));
         EXPECT_EQ(s.icon, &i);
         EXPECT_EQ(moved.icon, &i);
         EXPECT_EQ(moved.regions.size(), 2u);
         return i.references.load();
       }, 3},
      {"move assignment", [](GameInfo& s, CountingBitmap& i) {
         // The target starts with no icon, so there is nothing to release; afterwards both records
         // hold the icon.
         GameInfo target;
         target = std::move(s);
         EXPECT_TRUE(TextsAndListsEmpty(s));
         EXPECT_EQ(s.icon, &i);
         EXPECT_EQ(target.id, 7);
         return i.references.load();
       }, 3},
      {"assigning the same bitmap changes no count", [](GameInfo& s, CountingBitmap& i) {
         GameInfo other(s);
         long before = i.references;
         // Assigning a record whose icon is the same pointer must neither add nor release a
         // reference.
         other = s;
         EXPECT_EQ(i.references, before);
         return i.references.load();
       }, 3},
      {"self-assignment changes nothing", [](GameInfo& s, CountingBitmap& i) {
         GameInfo& alias = s;
         // Copy and move self-assignment through an alias: the count stays 2 (creator and source)
         // and no field is lost.
         s = alias;
         s = std::move(alias);
         EXPECT_EQ(s.name, u"游戏7");
         EXPECT_EQ(s.regions.size(), 2u);
         return i.references.load();
       }, 2},
      {"assignment over another icon releases it", [](GameInfo& s, CountingBitmap& i) {
         // target holds other (count 2) until the assignment, which must release it back to 1 and
         // add a reference to i.
         CountingBitmap other;
         GameInfo target = MakeGame(1, &other);
         target = s;
         EXPECT_EQ(other.references, 1);
         EXPECT_EQ(target.icon, &i);
         return i.references.load();
       }, 3},
  };
  for (auto& c : cases) {
    // A fresh bitmap for each case, so counts never carry over between cases.
    CountingBitmap icon;
    {
      GameInfo source = MakeGame(7, &icon);
      EXPECT_EQ(c.run(source, icon), c.expectedWhileAlive) << c.name;
    }
    // All records are destroyed by now; any leaked or extra Release shows up here.
    EXPECT_EQ(icon.references, 1) << c.name;
  }
}

// Copying, moving and assigning a record with no icon must leave it null and never touch a bitmap.
TEST(GameInfoRecord, ARecordWithoutIconCopiesAsNone) {
  GameInfo none;
  GameInfo copy(none), moved(std::move(none));
  copy = moved;
  EXPECT_EQ(copy.icon, nullptr);
  EXPECT_EQ(moved.icon, nullptr);
  EXPECT_TRUE(TextsAndListsEmpty(GameInfo()));
}

// The instance pointer is set only while a CApp object exists, and null again once it is
// destroyed.
TEST(ApplicationState, ExistsOnlyBetweenCreationAndDeletion) {
  EXPECT_EQ(CApp::GetInstance(), nullptr);
  {
    CApp app;
    EXPECT_EQ(CApp::GetInstance(), &app);
    EXPECT_EQ(app.GetAccelState(), ACCEL_IDLE);
    EXPECT_EQ(app.GetCurrentItem(), -1);
    EXPECT_FALSE(app.IsAccelerating() || app.IsLoggedIn() || app.IsAutoLogin());
    EXPECT_EQ(app.GetCurrentGame().icon, nullptr);
  }
  EXPECT_EQ(CApp::GetInstance(), nullptr);
}

TEST(ApplicationState, GettersGiveCopiesAndSettersReplaceWholesale) {
  CApp app;
  CountingBitmap icon;
  // The temporary from MakeGame is gone after this line, so the app's stored record holds the only
  // reference beyond the creator's: count 2.
  app.SetCurrentGame(MakeGame(5, &icon));
  {
    GameInfo copy = app.GetCurrentGame();
    copy.name = u"changed";
    EXPECT_EQ(app.GetCurrentGame().name, u"游戏5");
    // 3 is the creator's, the stored record's and this copy's; changing the copy leaves the stored
    // name alone.
    EXPECT_EQ(icon.references, 3);
  }

  app.SetRegionChoices({{u"a", {1, u"r1"}}, {u"b", {2, u"r2"}}});
  // Replaces the whole map: "a" is gone, and "b" holds the new value.
  app.SetRegionChoices({{u"b", {3, u"r3"}}});
  auto choices = app.GetRegionChoices();
  EXPECT_EQ(choices.count(u"a"), 0u);
  EXPECT_EQ(choices.at(u"b").id, 3);
  // Adds one entry to the current map, which makes two entries.
  app.SetRegionChoice(u"c", {4, u"r4"});
  EXPECT_EQ(app.GetRegionChoices().size(), 2u);
  app.SetRegionChoices(app.GetRegionChoices());  // its own value leaves it as it is
  EXPECT_EQ(app.GetRegionChoices().at(u"c").name, u"r4");

  app.SetGamePath(9, {9, u"C:\\g.exe"});
  app.SetGamePath(9, {9, u"C:\\h.exe"});
  EXPECT_EQ(app.GetGamePaths().at(9).path, u"C:\\h.exe");

  app.SetAccelerating(true);
  app.SetLoggedIn(true);
  // Clears both flags in one call.
  app.ClearSessionFlags();
  EXPECT_FALSE(app.IsAccelerating());
  EXPECT_FALSE(app.IsLoggedIn());

  // Storing an empty record releases the app's reference, bringing the count back to 1.
  app.SetCurrentGame(GameInfo());
  EXPECT_EQ(icon.references, 1);
}

// The UI thread and the task loops read and replace the catalogue while the session reads the
// current game and flips the flags; the counts must balance and the sanitizers stay quiet.
TEST(ApplicationState, ConcurrentReadersAndWritersAreSerialised) {
  // Declared outside the block so that it outlives the app and its count can be read after the app
  // is destroyed.
  CountingBitmap icon;
  {
    CApp app;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&app, &icon, t] {
        for (int i = 0; i < 200; ++i) {
          app.SetAllGames({MakeGame(i, &icon), MakeGame(t, &icon)});
          app.SetCurrentGame(MakeGame(i, &icon));
          app.SetMyGameIds(std::to_string(i) + "|" + std::to_string(t));
          app.SetAccelerating(i % 2 == 0);
        }
      });
      threads.emplace_back([&app] {
        for (int i = 0; i < 200; ++i) {
          auto games = app.GetAllGames();
          // A reader sees either no list or the whole two-game list, never one being built.
          EXPECT_TRUE(games.empty() || games.size() == 2u);
          GameInfo current = app.GetCurrentGame();
          // Any record made by MakeGame has a name and two regions, so a name without regions, or
          // the reverse, would show a torn copy.
          EXPECT_EQ(current.regions.size(), current.name.empty() ? 0u : 2u);
          std::string ids = app.GetMyGameIds();
          EXPECT_TRUE(ids.empty() || ids.find('|') != std::string::npos);
          app.IsAccelerating();
          app.ClearSessionFlags();
        }
      });
    }
    for (auto& thread : threads) thread.join();
  }
  // Every record made by the threads, and the app's own, has released its reference by now.
  EXPECT_EQ(icon.references, 1);
}

}  // namespace
