#pragma once

#include <string>

// One category of the catalogue; the all-games entry has the id -1.
struct CategoryInfo {
  int id = 0;
  int type = 0;
  std::u16string name;
};
