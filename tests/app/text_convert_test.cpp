/*
 * Each case must convert the same way in both directions through both function pairs, so the
 * "Ansi" and "Utf8" functions are held to identical results; the astral case is a character beyond
 * U+FFFF, which takes a surrogate pair in UTF-16 and four bytes in the narrow string.
 */
#include <string>

#include <gtest/gtest.h>

#include "TextConvert.h"

namespace {

TEST(TextConvert, RoundTripsBothWays) {
  struct Case {
    const char* name;
    std::string narrow;
    std::u16string wide;
  } cases[] = {
      {"empty", "", u""},
      {"ascii", "config.token", u"config.token"},
      {"chinese", "全部游戏(12)", u"全部游戏(12)"},
      {"astral", "\xF0\x9F\x8E\xAE", u"\U0001F3AE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnsiToWide(c.narrow), c.wide) << c.name;
    EXPECT_EQ(Utf8ToWide(c.narrow), c.wide) << c.name;
    EXPECT_EQ(WideToAnsi(c.wide), c.narrow) << c.name;
    EXPECT_EQ(WideToUtf8(c.wide), c.narrow) << c.name;
  }
}

TEST(TextConvert, InvalidInputBecomesTheReplacementCharacter) {
  // Each invalid byte becomes its own U+FFFD: the truncated two-byte tail below yields two
  // replacement characters, not one.
  EXPECT_EQ(Utf8ToWide("a\xFFz"), u"a\uFFFDz");
  EXPECT_EQ(AnsiToWide("Parvo\xBC\xD3"), u"Parvo\uFFFD\uFFFD");  // code-page-936 bytes are not UTF-8
  EXPECT_EQ(Utf8ToWide("a\xE4\xB8"), u"a\uFFFD\uFFFD");
  // A high surrogate with no low surrogate after it is emitted as the UTF-8 bytes of U+FFFD, by
  // both narrow functions.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  EXPECT_EQ(WideToUtf8(lone), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(WideToAnsi(lone), "a\xEF\xBF\xBD" "b");
}

}  // namespace
