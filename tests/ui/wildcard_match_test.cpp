// The search's pattern match: its own rules case by case, and the same answers as the plain
// position-by-position recursion for every short pattern and text over a small alphabet.

#include <string>

#include <gtest/gtest.h>

#include "WildcardMatch.h"

namespace {

bool Match(const std::string& pattern, const std::string& text) {
  return WildcardMatch(pattern.data(), pattern.size(), text.data(), text.size());
}

struct Case {
  const char* name;
  const char* pattern;
  const char* text;
  bool matches;
};

const Case kCases[] = {
    {"EmptyPatternMatchesOnlyEmptyText", "", "", true},
    {"EmptyPatternAgainstText", "", "a", false},
    {"LoneStarMatchesEmptyText", "*", "", true},
    {"TwoStarsNeedText", "**", "", false},
    {"TwoStarsMatchAnyText", "**", "x", true},
    {"EmptySearchBoxMatchesANameWithText", "**", "game", true},
    {"ExactBytes", "abc", "abc", true},
    {"ShortText", "abc", "ab", false},
    {"LongText", "ab", "abc", false},
    {"QuestionMarkTakesOneByte", "a?c", "abc", true},
    {"QuestionMarkNeedsAByte", "a?", "a", false},
    {"StarInTheMiddle", "a*c", "abbbc", true},
    {"StarBeforeTheLastByteMayTakeNothing", "*a", "a", true},
    {"SearchTextInTheMiddle", "*ar*", "warcraft", true},
    {"SearchTextAtTheEnd", "*ft*", "warcraft", true},
    {"TwoStarsLeftAtTheEndNeedAByte", "*ft**", "warcraft", false},
    {"SearchTextAtTheStart", "*wa*", "warcraft", true},
    {"StarTypedInTheBoxDoesNotMatchANameEndingInIt", "*a**", "xa", false},
    {"StarTypedInTheBoxWithMoreAfterIt", "*a**", "xab", true},
    {"StarEqualToATextStarIsTakenAsThatByte", "*b", "*ab", false},
    {"StarTriedAsARunWhenTheBytesDiffer", "*b", "xab", true},
    {"MultibyteTextByteByByte", "*\xe6\x88\x98*", "\xe5\x8f\xb2\xe6\x88\x98\xe8\xae\xb0", true},
    {"QuestionMarkIsOneByteOfAMultibyteCharacter", "?", "\xe6\x88\x98", false},
};

class WildcardCases : public ::testing::TestWithParam<Case> {};

TEST_P(WildcardCases, Answer) { EXPECT_EQ(Match(GetParam().pattern, GetParam().text), GetParam().matches); }

INSTANTIATE_TEST_SUITE_P(Wildcard, WildcardCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The rules as first written: one position at a time, every start of a "*" tried in turn.
bool Recursive(const std::string& pattern, size_t p, const std::string& text, size_t t) {
  if (p == pattern.size()) return t == text.size();
  if (t == text.size()) return pattern.size() - p == 1 && pattern[p] == '*';
  char c = pattern[p];
  if (c == text[t] || c == '?') return Recursive(pattern, p + 1, text, t + 1);
  if (c != '*') return false;
  if (p + 1 == pattern.size()) return true;
  for (size_t s = t; s < text.size(); ++s)
    if (Recursive(pattern, p + 1, text, s)) return true;
  return false;
}

// Every string up to `length` over the alphabet, the empty one included.
std::vector<std::string> AllStrings(const std::string& alphabet, size_t length) {
  std::vector<std::string> all{""};
  for (size_t begin = 0, size = 1; size <= length; ++size) {
    size_t end = all.size();
    for (size_t i = begin; i < end; ++i)
      for (char c : alphabet) all.push_back(all[i] + c);
    begin = end;
  }
  return all;
}

TEST(Wildcard, GivesTheAnswersOfThePositionByPositionRules) {
  const std::vector<std::string> patterns = AllStrings("a*?", 5);
  const std::vector<std::string> texts = AllStrings("ab*", 5);
  for (const std::string& pattern : patterns)
    for (const std::string& text : texts)
      ASSERT_EQ(Match(pattern, text), Recursive(pattern, 0, text, 0)) << "pattern \"" << pattern << "\", text \"" << text << "\"";
}

}  // namespace
