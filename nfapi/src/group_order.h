// The "PNP_TDI" group order value: a count word, then the tags of the group's services in load
// order. These edits decide where the driver's tag goes; reading and writing the registry is the
// caller's.
#pragma once

#include <optional>
#include <vector>

#include "win32/types.h"

namespace nfapi {

// words holds the value as read, count word included. Each returns whether the value must be
// written back (with its count word recomputed by GroupOrderCount).
bool RemoveGroupOrderTag(std::vector<DWORD>& words, DWORD tag);
// Puts tag right after the anchor's tag, or at the end when the anchor is not listed. A tag that is
// already listed moves only when it comes before the anchor and not right after it.
bool InsertGroupOrderTag(std::vector<DWORD>& words, DWORD tag, std::optional<DWORD> anchor);
// 1 + the largest listed tag; 0 when none is listed.
DWORD NextGroupOrderTag(const std::vector<DWORD>& words);
// The count word of a value of `bytes` bytes.
DWORD GroupOrderCount(DWORD bytes);

}  // namespace nfapi
