#include "rule_names.h"

namespace nfapi {

void NormaliseProcessName(WCHAR* name, int capacity) {
  int length = 0;
  while (length < capacity && name[length]) ++length;
  if (length == 0) return;
  // As the C locale lower-cases: the ASCII letters only.
  for (int i = 0; i < length; ++i)
    if (name[i] >= u'A' && name[i] <= u'Z') name[i] = static_cast<WCHAR>(name[i] - u'A' + u'a');
  if (length > 3 && name[1] == u':') {
    for (int i = 2; i < length; ++i) name[i - 2] = name[i];
    name[length - 2] = 0;
    name[length - 1] = 0;
  }
}

}  // namespace nfapi
