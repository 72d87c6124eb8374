// The user's game list: game ids as decimal texts joined by "|", kept in the application state
// and as "config.gamelist" in sys.ini.
#pragma once

#include <string>

// The list with the id's text appended, unless a piece is that text byte for byte.
std::string WithGameId(const std::string& ids, int gameId);
// The list without every piece whose leading number (as atoi reads it: 0 when there is none)
// is the id.
std::string WithoutGameId(const std::string& ids, int gameId);
// Stores the list in the application state and in sys.ini, saving the file; a failed save
// leaves the state changed all the same.
void StoreMyGameIds(const std::string& ids);
