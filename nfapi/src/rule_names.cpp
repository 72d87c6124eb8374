/*
 * Rewrites a rule's process name in place through an aligned copy: ASCII letters are lower-cased,
 * then a leading drive letter and its colon are cut.
 */
#include "rule_names.h"

#include <cstring>

#include "nfapi/records.h"

namespace nfapi {

void NormaliseProcessName(void* field) {
  WCHAR name[kMaxProcessName];
  std::memcpy(name, field, sizeof name);
  int length = 0;
  while (length < kMaxProcessName && name[length]) ++length;
  if (length == 0) return;
  // As the C locale lower-cases: the ASCII letters only.
  for (int i = 0; i < length; ++i)
    if (name[i] >= u'A' && name[i] <= u'Z') name[i] = static_cast<WCHAR>(name[i] - u'A' + u'a');
  // For example, "c:\app.exe" (length 10) has its last 8 characters moved to the front, giving
  // "\app.exe", and the two freed slots are zeroed.
  if (length > 3 && name[1] == u':') {
    std::memmove(name, name + 2, (length - 2) * sizeof(WCHAR));
    name[length - 2] = 0;
    name[length - 1] = 0;
  }
  std::memcpy(field, name, sizeof name);
}

}  // namespace nfapi
