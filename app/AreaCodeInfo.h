#pragma once

#include <string>

// One telephone area code of the login dialog.
struct AreaCodeInfo {
  int id = 0;
  std::u16string country;
  int code = 0;  // the dialling code
};
