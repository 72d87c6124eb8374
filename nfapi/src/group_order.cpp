/*
 * Edits the group order value held as DWORDs, with word 0 as the count. Every search skips that
 * word, and each edit only reports whether a write-back is needed.
 */
#include "group_order.h"

#include <algorithm>

namespace nfapi {

namespace {
// The first position of tag among the listed tags (words 1 to N-1).
std::optional<std::size_t> Position(const std::vector<DWORD>& words, DWORD tag) {
  if (words.size() < 2) return std::nullopt;
  auto found = std::find(words.begin() + 1, words.end(), tag);
  if (found == words.end()) return std::nullopt;
  return static_cast<std::size_t>(found - words.begin());
}
}  // namespace

// A value of 4 bytes or fewer lists no tags; 12 bytes hold the count word and 2 tags.
DWORD GroupOrderCount(DWORD bytes) { return bytes <= 4 ? 0 : bytes / 4 - 1; }

DWORD NextGroupOrderTag(const std::vector<DWORD>& words) {
  if (words.size() < 2) return 0;
  // For example, listed tags 5 and 3 give 6.
  return 1 + *std::max_element(words.begin() + 1, words.end());
}

bool RemoveGroupOrderTag(std::vector<DWORD>& words, DWORD tag) {
  if (tag == 0) return false;
  auto at = Position(words, tag);
  if (!at) return false;
  words.erase(words.begin() + static_cast<std::ptrdiff_t>(*at));
  return true;
}

bool InsertGroupOrderTag(std::vector<DWORD>& words, DWORD tag, std::optional<DWORD> anchor) {
  if (words.empty()) return false;
  auto own = Position(words, tag);
  std::optional<std::size_t> anchorAt;
  if (anchor && *anchor != 0) anchorAt = Position(words, *anchor);
  if (!own) {
    auto at = anchorAt ? words.begin() + static_cast<std::ptrdiff_t>(*anchorAt + 1) : words.end();
    words.insert(at, tag);
    return true;
  }
  if (!anchorAt) return true;
  std::size_t e = *own, d = *anchorAt;
  // Nothing moves when the tag already follows the anchor. For example, {3, 7, 4, 9} with tag 9
  // and anchor 7 becomes {3, 7, 9, 4}.
  if (d >= e || e == d + 1) return false;
  // Move it to right after the anchor; the tags between move one place up.
  words.erase(words.begin() + static_cast<std::ptrdiff_t>(e));
  words.insert(words.begin() + static_cast<std::ptrdiff_t>(d + 1), tag);
  return true;
}

}  // namespace nfapi
