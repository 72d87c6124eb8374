/*
 * Maps names to integer values through a table kept sorted by name, so lookups are a binary
 * search.
 */
#include "soui/SNamedID.h"

#include <algorithm>

#include "soui/SString.h"

namespace SOUI {
namespace {
bool ByName(const SNamedID::NAMEDVALUE& a, const SNamedID::NAMEDVALUE& b) {
  return StrCompare(a.strName, b.strName) < 0;
}
}  // namespace

void SNamedID::Init(const NAMEDVALUE* table, int count, BOOL sorted) {
  // A zero or negative count leaves the table empty.
  entries_.assign(table, table + (count > 0 ? count : 0));
  // The table is sorted here unless it is already in order, whatever the sorted flag says.
  if (!sorted || !std::is_sorted(entries_.begin(), entries_.end(), ByName))
    std::sort(entries_.begin(), entries_.end(), ByName);
}

int SNamedID::NameToID(const char16_t* name) const {
  NAMEDVALUE key{};
  // The search key holds at most the first 51 characters, while the equality check below compares
  // the full name.
  for (int i = 0; i < 51 && name[i]; ++i) key.strName[i] = name[i];
  auto found = std::lower_bound(entries_.begin(), entries_.end(), key, ByName);
  // A miss returns 0, the same as an entry whose value is 0.
  if (found == entries_.end() || StrCompare(found->strName, name) != 0) return 0;
  return found->value;
}

}  // namespace SOUI
