// Named control ids: a layout names its controls, the table gives each name its id.
#pragma once

#include <vector>

#include <windows.h>

namespace SOUI {

class SNamedID {
 public:
  struct NAMEDVALUE {
    WCHAR strName[52];
    int value;
  };

  // The table is searched in ordinal order of its names; one that is not in that order is
  // sorted first, whatever `sorted` says.
  void Init(const NAMEDVALUE* table, int count, BOOL sorted);
  // 0 for a name the table does not hold.
  int NameToID(const char16_t* name) const;

 private:
  std::vector<NAMEDVALUE> entries_;
};

}  // namespace SOUI
