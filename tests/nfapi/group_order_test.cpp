/*
 * Table tests of pure functions on PNP_TDI word arrays: word 0 is a count and the words after it
 * are tags. They cover inserting a tag after an anchor tag, removing a tag, choosing a new tag and
 * turning a byte size into a tag count.
 */
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "group_order.h"

namespace {

using Words = std::vector<DWORD>;

// The rows show the rules. An absent tag goes right after a nonzero listed anchor and is appended
// otherwise. A tag already before the anchor, or right after it, is left alone and nothing is
// written. A tag further after the anchor is moved up to follow it. Word 0 keeps its value in
// every row.
TEST(GroupOrder, InsertPlacesTheTagRightAfterTheAnchor) {
  struct Case {
    const char* name;
    // Word 0 is matched as the count, never as a tag or anchor.
    Words words;  // count word first, as stored
    DWORD tag;
    std::optional<DWORD> anchor;
    bool written;
    Words after;
  } cases[] = {
      {"only the count word: appended", {0}, 0, std::nullopt, true, {0, 0}},
      {"not listed, no anchor: appended", {2, 4, 9}, 7, std::nullopt, true, {2, 4, 9, 7}},
      {"not listed, anchor listed: after it", {3, 4, 9, 5}, 7, 9u, true, {3, 4, 9, 7, 5}},
      {"not listed, anchor not listed: appended", {2, 4, 9}, 7, 3u, true, {2, 4, 9, 7}},
      {"anchor tag 0 counts as none", {2, 4, 9}, 7, 0u, true, {2, 4, 9, 7}},
      {"listed right after the anchor: nothing written", {3, 9, 7, 4}, 7, 9u, false, {3, 9, 7, 4}},
      {"listed before the anchor: nothing written", {3, 7, 4, 9}, 7, 9u, false, {3, 7, 4, 9}},
      {"listed, no anchor: written as it is", {2, 7, 4}, 7, std::nullopt, true, {2, 7, 4}},
      {"listed well after the anchor: moved up to it", {4, 9, 4, 5, 7}, 7, 9u, true, {4, 9, 7, 4, 5}},
  };
  for (const Case& c : cases) {
    Words words = c.words;
    EXPECT_EQ(nfapi::InsertGroupOrderTag(words, c.tag, c.anchor), c.written) << c.name;
    EXPECT_EQ(words, c.after) << c.name;
  }
}

// Only the first match at index 1 or later is erased. Word 0 is never searched, and tag 0 is
// refused even when listed. Word 0 keeps its value.
TEST(GroupOrder, RemoveTakesOutTheFirstListedTag) {
  struct Case {
    const char* name;
    Words words;
    DWORD tag;
    bool written;
    Words after;
  } cases[] = {
      {"listed", {3, 4, 7, 9}, 7, true, {3, 4, 9}},
      {"listed twice: the first goes", {3, 7, 4, 7}, 7, true, {3, 4, 7}},
      {"not listed", {2, 4, 9}, 7, false, {2, 4, 9}},
      {"tag 0 is never removed", {2, 0, 9}, 0, false, {2, 0, 9}},
      {"the count word is not a tag", {7, 4}, 7, false, {7, 4}},
  };
  for (const Case& c : cases) {
    Words words = c.words;
    EXPECT_EQ(nfapi::RemoveGroupOrderTag(words, c.tag), c.written) << c.name;
    EXPECT_EQ(words, c.after) << c.name;
  }
}

// A new tag is one past the largest listed one, so 11 gives 12, and no tags gives 0. The count for
// a byte size leaves out the count word: 20 bytes are five words, four of them tags; 4 bytes give
// 0.
TEST(GroupOrder, NewTagsAndCountWords) {
  EXPECT_EQ(nfapi::NextGroupOrderTag({0}), 0u);
  EXPECT_EQ(nfapi::NextGroupOrderTag({3, 4, 11, 2}), 12u);
  EXPECT_EQ(nfapi::GroupOrderCount(0), 0u);
  EXPECT_EQ(nfapi::GroupOrderCount(4), 0u);
  EXPECT_EQ(nfapi::GroupOrderCount(8), 1u);
  EXPECT_EQ(nfapi::GroupOrderCount(20), 4u);
}

}  // namespace
