/*
 * Edits the user's list of game ids as text and stores it. Adding and removing each split the list
 * at "|" into pieces, change the pieces and join them again. Storing hands the text to the
 * application state, then to SetGameList.
 */
#include "MyGameIds.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <boost/algorithm/string/join.hpp>

#include "app/CApp.h"
#include "app/SessionSettings.h"
#include "app/StringUtils.h"

namespace {

std::vector<std::string> Pieces(const std::string& ids) {
  std::vector<std::string> pieces;
  SplitString(ids, "|", pieces);
  return pieces;
}

}  // namespace

std::string WithGameId(const std::string& ids, int gameId) {
  std::vector<std::string> pieces = Pieces(ids);
  std::string id = std::to_string(gameId);
  // An id already present leaves the list unchanged: "3|7" with 7 stays "3|7", and with 9 becomes
  // "3|7|9".
  if (std::find(pieces.begin(), pieces.end(), id) == pieces.end()) pieces.push_back(id);
  return boost::algorithm::join(pieces, "|");
}

std::string WithoutGameId(const std::string& ids, int gameId) {
  std::vector<std::string> pieces = Pieces(ids);
  pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                              [gameId](const std::string& piece) {
                                // Removal compares numbers, not text, so a piece "07" goes with id
                                // 7, though adding 7 would keep "07" and append "7".
                                return static_cast<int>(std::strtol(piece.c_str(), nullptr, 10)) == gameId;
                              }),
               pieces.end());
  return boost::algorithm::join(pieces, "|");
}

void StoreMyGameIds(const std::string& ids) {
  // The state is set only when an application instance exists; SetGameList runs in either case.
  if (CApp* app = CApp::GetInstance()) app->SetMyGameIds(ids);
  SetGameList(ids);
}
