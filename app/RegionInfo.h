#pragma once

#include <string>

// One region that the user may choose for a game.
struct RegionInfo {
  int id = 0;  // sent to the server lookup as "cateid"
  std::u16string name;
};
