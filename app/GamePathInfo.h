#pragma once

#include <string>

// The executable the user chose for a game.
struct GamePathInfo {
  int id = 0;  // the game's id
  std::u16string path;
};
